// MORVANE's entry points. The library exports them under the names without
// the MRV_ prefix (CreateFileW, CloseFile, ...), undecorated, with C linkage:
// the storage manager resolves them by name. The prefix keeps them apart from
// the kernel32 functions of the same names in the Win32 build.
//
// Volume-level entries take the FilterVolume word that HookVolume returned,
// handle-level entries the FilterHandle word that CreateFileW or
// FindFirstFileW returned. Each passes the call to the lower entry of the
// same name with the lower volume or handle in place of the record, and
// returns the lower result with the lower layer's last error, except where
// noted below. Each entry has the type of the lower table's entry of the same
// name (lower/table/lower_hooks.h, which also types HookVolume and
// UnhookVolume): it spells the parameters and the calling convention, C's,
// which the storage side calls the exports with.
#pragma once

#include "lower/table/lower_hooks.h"
#include "platform/types.h"

extern "C" {

// Attaches the filter to a volume. lowerHooks is the lower layer's 31-word
// table; it is copied, and not referred to afterwards. Returns the new
// FilterVolume, or 0 when no memory is left (last error ERROR_NOT_ENOUGH_MEMORY).
HookVolumeFn MRV_HookVolume;

// Releases the FilterVolume. Returns TRUE. Handles still open on the volume
// become unusable.
UnhookVolumeFn MRV_UnhookVolume;

CreateDirectoryWFn MRV_CreateDirectoryW;
RemoveDirectoryWFn MRV_RemoveDirectoryW;
GetFileAttributesWFn MRV_GetFileAttributesW;
SetFileAttributesWFn MRV_SetFileAttributesW;
DeleteFileWFn MRV_DeleteFileW;
MoveFileWFn MRV_MoveFileW;
DeleteAndRenameFileWFn MRV_DeleteAndRenameFileW;

// Reports three times the lower capacity: total 3 x T, free F + 2 x T
// clusters, so that total minus free stays the real used space. Counts that
// do not fit 32 bits saturate at 0xFFFFFFFF, free never above total. A null
// count pointer is neither read nor written. The counts are rescaled also
// when the lower call fails; its result is returned.
GetDiskFreeSpaceWFn MRV_GetDiskFreeSpaceW;

NotifyFn MRV_Notify;
RegisterFileSystemFunctionFn MRV_RegisterFileSystemFunction;

// Starts a search. Returns a new FilterHandle, or INVALID_HANDLE_VALUE when
// the lower layer refuses (its last error stands) or no memory is left (the
// lower search is closed; ERROR_NOT_ENOUGH_MEMORY). The find data is the
// lower layer's: packed files are listed with their stored size.
FindFirstFileWFn MRV_FindFirstFileW;
FindNextFileWFn MRV_FindNextFileW;
// Closes the lower search and releases the FilterHandle whatever the lower
// result; returns that result.
FindCloseFn MRV_FindClose;

// Opens or creates a file. A stored file that begins with the packed-file
// magic is unpacked whole into a working copy ("\TMP<n>" in the volume root),
// which the returned handle then stands for; any other file is opened as
// itself. Returns a new FilterHandle, or INVALID_HANDLE_VALUE:
// - the lower layer refused the open (its last error stands);
// - the name has 255 or more units (ERROR_FILENAME_EXCED_RANGE);
// - no memory is left (ERROR_NOT_ENOUGH_MEMORY);
// - the packed file cannot be read whole, or its stream does not decode
//   within the length its header states (ERROR_FILE_CORRUPT, or the lower
//   layer's error); no working copy remains and the stored file is untouched.
CreateFileWFn MRV_CreateFileW;

ReadFileFn MRV_ReadFile;
ReadFileWithSeekFn MRV_ReadFileWithSeek;
// The five write-type entries mark the handle modified before they pass on,
// whatever the lower call then returns.
WriteFileFn MRV_WriteFile;
WriteFileWithSeekFn MRV_WriteFileWithSeek;
SetFilePointerFn MRV_SetFilePointer;
GetFileSizeFn MRV_GetFileSize;
GetFileInformationByHandleFn MRV_GetFileInformationByHandle;
FlushFileBuffersFn MRV_FlushFileBuffers;
GetFileTimeFn MRV_GetFileTime;
SetFileTimeFn MRV_SetFileTime;
SetEndOfFileFn MRV_SetEndOfFile;
DeviceIoControlFn MRV_DeviceIoControl;

// Closes a file handle and settles the stored file, then releases the
// FilterHandle on every path. The settings are read first. A modified handle
// is packed into a new copy that replaces the stored file (compression on),
// or its working copy replaces it as a plain file (compression off, or
// packing failed). Returns the lower close's result, or after a packing the
// result of closing the new copy. Returns FALSE when the handle's changes
// could not be put in place (the stored file keeps its previous content, or
// the content is kept under its "\TMP<n>" name when the final move failed).
CloseFileFn MRV_CloseFile;

}  // extern "C"
