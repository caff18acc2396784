// The 27 lower entries of a host directory volume, one definition of each per
// platform; host_directory_volume.cpp lays them out in the table.
#pragma once

#include "lower/table/lower_hooks.h"

namespace hostdir {

CreateDirectoryWFn CreateDirectoryW;
RemoveDirectoryWFn RemoveDirectoryW;
GetFileAttributesWFn GetFileAttributesW;
SetFileAttributesWFn SetFileAttributesW;
DeleteFileWFn DeleteFileW;
MoveFileWFn MoveFileW;
DeleteAndRenameFileWFn DeleteAndRenameFileW;
GetDiskFreeSpaceWFn GetDiskFreeSpaceW;
NotifyFn Notify;
RegisterFileSystemFunctionFn RegisterFileSystemFunction;
FindFirstFileWFn FindFirstFileW;
FindNextFileWFn FindNextFileW;
FindCloseFn FindClose;
CreateFileWFn CreateFileW;
ReadFileFn ReadFile;
ReadFileWithSeekFn ReadFileWithSeek;
WriteFileFn WriteFile;
WriteFileWithSeekFn WriteFileWithSeek;
SetFilePointerFn SetFilePointer;
GetFileSizeFn GetFileSize;
GetFileInformationByHandleFn GetFileInformationByHandle;
FlushFileBuffersFn FlushFileBuffers;
GetFileTimeFn GetFileTime;
SetFileTimeFn SetFileTime;
SetEndOfFileFn SetEndOfFile;
DeviceIoControlFn DeviceIoControl;
CloseFileFn CloseFile;

}  // namespace hostdir

namespace hostdir {

// Fills the 31 words of a lower table for a volume word.
void LayOutHooks(DWORD_PTR volume, DWORD_PTR* words);

}  // namespace hostdir
