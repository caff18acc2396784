// The lower layer's hook table: 31 words by contract, handed to HookVolume.
//
// Every entry takes a word first: the lower volume word (lowerVolume) for
// volume-level entries, a lower handle word for handle-level ones. The further
// arguments and the results are those of the Win32 call of the same name.
// What the filter relies on of each entry:
//
// - CreateFileW returns a handle, or INVALID_HANDLE_VALUE with the last error
//   set. GENERIC_READ with OPEN_EXISTING opens an existing file at its start;
//   CREATE_NEW fails with ERROR_FILE_EXISTS when the name is taken.
//   With FILE_FLAG_BACKUP_SEMANTICS, OPEN_EXISTING and OPEN_ALWAYS also open
//   an existing directory below the root, for its times and information
//   (lower/fat_rules/directory_handle.h); without it a directory does not open.
// - FindFirstFileW returns a search handle, or INVALID_HANDLE_VALUE.
// - ReadFile and WriteFile transfer at the current position, advance it and
//   store the count done; a short count is not a failure.
// - GetFileSize returns the low 32 bits and stores the high ones when asked.
// - DeleteFileW, MoveFileW and the other BOOL entries return nonzero on
//   success and leave the last error set on failure.
// - GetDiskFreeSpaceW stores 32-bit cluster counts through its pointers.
//
// Every lower entry sets the calling thread's last error on failure; the
// filter passes that code up untouched.
#pragma once

#include "platform/types.h"

// One function type per entry: the table's slots point to them, and each
// implementation declares its entries with them (`DeleteFileWFn DeleteFileW;`),
// so a signature is spelled once.

typedef BOOL(CreateDirectoryWFn)(DWORD_PTR volume, const WCHAR* path, void* security);
typedef BOOL(RemoveDirectoryWFn)(DWORD_PTR volume, const WCHAR* path);
typedef DWORD(GetFileAttributesWFn)(DWORD_PTR volume, const WCHAR* name);
typedef BOOL(SetFileAttributesWFn)(DWORD_PTR volume, const WCHAR* name, DWORD attributes);
typedef BOOL(DeleteFileWFn)(DWORD_PTR volume, const WCHAR* name);
typedef BOOL(MoveFileWFn)(DWORD_PTR volume, const WCHAR* oldName, const WCHAR* newName);
typedef BOOL(DeleteAndRenameFileWFn)(DWORD_PTR volume, const WCHAR* destination, const WCHAR* source);
typedef BOOL(GetDiskFreeSpaceWFn)(DWORD_PTR volume, const WCHAR* path, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                                  DWORD* freeClusters, DWORD* totalClusters);
typedef BOOL(NotifyFn)(DWORD_PTR volume, DWORD flags);
typedef BOOL(RegisterFileSystemFunctionFn)(DWORD_PTR volume, void* callback);
typedef HANDLE(FindFirstFileWFn)(DWORD_PTR volume, HANDLE process, const WCHAR* pattern, WIN32_FIND_DATAW* data);
typedef BOOL(FindNextFileWFn)(DWORD_PTR search, WIN32_FIND_DATAW* data);
typedef BOOL(FindCloseFn)(DWORD_PTR search);
typedef HANDLE(CreateFileWFn)(DWORD_PTR volume, HANDLE process, const WCHAR* name, DWORD access, DWORD shareMode,
                              void* security, DWORD creation, DWORD flagsAndAttributes, HANDLE templateFile);
typedef BOOL(ReadFileFn)(DWORD_PTR file, void* buffer, DWORD count, DWORD* done, void* overlapped);
typedef BOOL(ReadFileWithSeekFn)(DWORD_PTR file, void* buffer, DWORD count, DWORD* done, void* overlapped,
                                 DWORD offsetLow, DWORD offsetHigh);
typedef BOOL(WriteFileFn)(DWORD_PTR file, const void* buffer, DWORD count, DWORD* done, void* overlapped);
typedef BOOL(WriteFileWithSeekFn)(DWORD_PTR file, const void* buffer, DWORD count, DWORD* done, void* overlapped,
                                  DWORD offsetLow, DWORD offsetHigh);
typedef DWORD(SetFilePointerFn)(DWORD_PTR file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
typedef DWORD(GetFileSizeFn)(DWORD_PTR file, DWORD* sizeHigh);
typedef BOOL(GetFileInformationByHandleFn)(DWORD_PTR file, BY_HANDLE_FILE_INFORMATION* info);
typedef BOOL(FlushFileBuffersFn)(DWORD_PTR file);
typedef BOOL(GetFileTimeFn)(DWORD_PTR file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
typedef BOOL(SetFileTimeFn)(DWORD_PTR file, const FILETIME* creation, const FILETIME* lastAccess,
                            const FILETIME* lastWrite);
typedef BOOL(SetEndOfFileFn)(DWORD_PTR file);
typedef BOOL(DeviceIoControlFn)(DWORD_PTR file, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                DWORD* returned, void* overlapped);
typedef BOOL(CloseFileFn)(DWORD_PTR file);

// The typed view of the 31 words.
struct LowerHooks {
    DWORD_PTR word0;                                          // word 0: carried, never used
    DWORD_PTR lowerVolume;                                    // word 1: the lower volume word
    DWORD_PTR word2;                                          // word 2: carried, never used
    CreateDirectoryWFn* CreateDirectoryW;                     // word 3
    RemoveDirectoryWFn* RemoveDirectoryW;                     // word 4
    GetFileAttributesWFn* GetFileAttributesW;                 // word 5
    SetFileAttributesWFn* SetFileAttributesW;                 // word 6
    DeleteFileWFn* DeleteFileW;                               // word 7
    MoveFileWFn* MoveFileW;                                   // word 8
    DeleteAndRenameFileWFn* DeleteAndRenameFileW;             // word 9
    GetDiskFreeSpaceWFn* GetDiskFreeSpaceW;                   // word 10
    NotifyFn* Notify;                                         // word 11
    RegisterFileSystemFunctionFn* RegisterFileSystemFunction; // word 12
    FindFirstFileWFn* FindFirstFileW;                         // word 13
    FindNextFileWFn* FindNextFileW;                           // word 14
    FindCloseFn* FindClose;                                   // word 15
    CreateFileWFn* CreateFileW;                               // word 16
    ReadFileFn* ReadFile;                                     // word 17
    ReadFileWithSeekFn* ReadFileWithSeek;                     // word 18
    WriteFileFn* WriteFile;                                   // word 19
    WriteFileWithSeekFn* WriteFileWithSeek;                   // word 20
    SetFilePointerFn* SetFilePointer;                         // word 21
    GetFileSizeFn* GetFileSize;                               // word 22
    GetFileInformationByHandleFn* GetFileInformationByHandle; // word 23
    FlushFileBuffersFn* FlushFileBuffers;                     // word 24
    GetFileTimeFn* GetFileTime;                               // word 25
    SetFileTimeFn* SetFileTime;                               // word 26
    SetEndOfFileFn* SetEndOfFile;                             // word 27
    DeviceIoControlFn* DeviceIoControl;                       // word 28
    CloseFileFn* CloseFile;                                   // word 29
    DWORD_PTR word30;                                         // word 30: carried, never used
};

constexpr int kLowerHookWords = 31;

static_assert(sizeof(void*) == sizeof(DWORD_PTR), "a pointer fits a word");
static_assert(sizeof(CloseFileFn*) == sizeof(DWORD_PTR), "an entry point fits a word");
static_assert(sizeof(LowerHooks) == kLowerHookWords * sizeof(DWORD_PTR), "the table is 31 words");
