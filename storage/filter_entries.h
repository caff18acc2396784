// MORVANE's 29 entry points as the storage manager holds them once the
// library is loaded: one typed pointer per exported name.
#pragma once

#include "lower/table/lower_hooks.h"
#include "platform/types.h"

// The file-system entries have the lower table's signatures, with the
// FilterVolume or FilterHandle word in place of the lower one.
struct FilterEntries {
    HookVolumeFn* HookVolume;
    UnhookVolumeFn* UnhookVolume;
    CreateDirectoryWFn* CreateDirectoryW;
    RemoveDirectoryWFn* RemoveDirectoryW;
    GetFileAttributesWFn* GetFileAttributesW;
    SetFileAttributesWFn* SetFileAttributesW;
    DeleteFileWFn* DeleteFileW;
    MoveFileWFn* MoveFileW;
    DeleteAndRenameFileWFn* DeleteAndRenameFileW;
    GetDiskFreeSpaceWFn* GetDiskFreeSpaceW;
    NotifyFn* Notify;
    RegisterFileSystemFunctionFn* RegisterFileSystemFunction;
    FindFirstFileWFn* FindFirstFileW;
    FindNextFileWFn* FindNextFileW;
    FindCloseFn* FindClose;
    CreateFileWFn* CreateFileW;
    ReadFileFn* ReadFile;
    ReadFileWithSeekFn* ReadFileWithSeek;
    WriteFileFn* WriteFile;
    WriteFileWithSeekFn* WriteFileWithSeek;
    SetFilePointerFn* SetFilePointer;
    GetFileSizeFn* GetFileSize;
    GetFileInformationByHandleFn* GetFileInformationByHandle;
    FlushFileBuffersFn* FlushFileBuffers;
    GetFileTimeFn* GetFileTime;
    SetFileTimeFn* SetFileTime;
    SetEndOfFileFn* SetEndOfFile;
    DeviceIoControlFn* DeviceIoControl;
    CloseFileFn* CloseFile;
};

constexpr int kFilterEntryCount = 29;
static_assert(sizeof(FilterEntries) == kFilterEntryCount * sizeof(DWORD_PTR), "one word per entry point");
