// The 27 entries of the lower table, once. Every other list of them (the
// function types, the table's slots, LowerEntry, the volumes' fills, the
// gate's forwarders) is made from this one, so that none can fall out of step.
//
// MORVANE_LOWER_ENTRIES(ENTRY) calls ENTRY once per entry, in word order, with
//   word        the entry's word in the 31-word table
//   level       Volume (its first word is the lower volume word) or Handle
//               (a file or search handle word)
//   Result      what it returns
//   Name        the slot's name, which is the Win32 call's
//   failure     what it returns when it fails (the last error says why)
//   Parameters  the whole parameter list, the first word included
//
// Every const WCHAR* parameter is a name on the volume, and only those are:
// faults and pauses match calls by them.
#pragma once

#include "platform/types.h"

// clang-format off
#define MORVANE_LOWER_ENTRIES(ENTRY)                                                                                   \
    ENTRY(3, Volume, BOOL, CreateDirectoryW, FALSE, (DWORD_PTR volume, const WCHAR* path, void* security))             \
    ENTRY(4, Volume, BOOL, RemoveDirectoryW, FALSE, (DWORD_PTR volume, const WCHAR* path))                             \
    ENTRY(5, Volume, DWORD, GetFileAttributesW, INVALID_FILE_ATTRIBUTES, (DWORD_PTR volume, const WCHAR* name))        \
    ENTRY(6, Volume, BOOL, SetFileAttributesW, FALSE, (DWORD_PTR volume, const WCHAR* name, DWORD attributes))         \
    ENTRY(7, Volume, BOOL, DeleteFileW, FALSE, (DWORD_PTR volume, const WCHAR* name))                                  \
    ENTRY(8, Volume, BOOL, MoveFileW, FALSE, (DWORD_PTR volume, const WCHAR* oldName, const WCHAR* newName))           \
    ENTRY(9, Volume, BOOL, DeleteAndRenameFileW, FALSE,                                                                \
          (DWORD_PTR volume, const WCHAR* destination, const WCHAR* source))                                           \
    ENTRY(10, Volume, BOOL, GetDiskFreeSpaceW, FALSE,                                                                  \
          (DWORD_PTR volume, const WCHAR* path, DWORD* sectorsPerCluster, DWORD* bytesPerSector, DWORD* freeClusters,  \
           DWORD* totalClusters))                                                                                      \
    ENTRY(11, Volume, BOOL, Notify, FALSE, (DWORD_PTR volume, DWORD flags))                                            \
    ENTRY(12, Volume, BOOL, RegisterFileSystemFunction, FALSE, (DWORD_PTR volume, void* callback))                     \
    ENTRY(13, Volume, HANDLE, FindFirstFileW, INVALID_HANDLE_VALUE,                                                    \
          (DWORD_PTR volume, HANDLE process, const WCHAR* pattern, WIN32_FIND_DATAW* data))                            \
    ENTRY(14, Handle, BOOL, FindNextFileW, FALSE, (DWORD_PTR search, WIN32_FIND_DATAW* data))                          \
    ENTRY(15, Handle, BOOL, FindClose, FALSE, (DWORD_PTR search))                                                      \
    ENTRY(16, Volume, HANDLE, CreateFileW, INVALID_HANDLE_VALUE,                                                       \
          (DWORD_PTR volume, HANDLE process, const WCHAR* name, DWORD access, DWORD shareMode, void* security,         \
           DWORD creation, DWORD flagsAndAttributes, HANDLE templateFile))                                             \
    ENTRY(17, Handle, BOOL, ReadFile, FALSE, (DWORD_PTR file, void* buffer, DWORD count, DWORD* done, void* overlapped)) \
    ENTRY(18, Handle, BOOL, ReadFileWithSeek, FALSE,                                                                   \
          (DWORD_PTR file, void* buffer, DWORD count, DWORD* done, void* overlapped, DWORD offsetLow,                  \
           DWORD offsetHigh))                                                                                          \
    ENTRY(19, Handle, BOOL, WriteFile, FALSE,                                                                          \
          (DWORD_PTR file, const void* buffer, DWORD count, DWORD* done, void* overlapped))                            \
    ENTRY(20, Handle, BOOL, WriteFileWithSeek, FALSE,                                                                  \
          (DWORD_PTR file, const void* buffer, DWORD count, DWORD* done, void* overlapped, DWORD offsetLow,            \
           DWORD offsetHigh))                                                                                          \
    ENTRY(21, Handle, DWORD, SetFilePointer, INVALID_SET_FILE_POINTER,                                                 \
          (DWORD_PTR file, LONG distance, LONG* distanceHigh, DWORD moveMethod))                                       \
    ENTRY(22, Handle, DWORD, GetFileSize, INVALID_FILE_SIZE, (DWORD_PTR file, DWORD* sizeHigh))                        \
    ENTRY(23, Handle, BOOL, GetFileInformationByHandle, FALSE, (DWORD_PTR file, BY_HANDLE_FILE_INFORMATION* info))     \
    ENTRY(24, Handle, BOOL, FlushFileBuffers, FALSE, (DWORD_PTR file))                                                 \
    ENTRY(25, Handle, BOOL, GetFileTime, FALSE,                                                                        \
          (DWORD_PTR file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite))                             \
    ENTRY(26, Handle, BOOL, SetFileTime, FALSE,                                                                        \
          (DWORD_PTR file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite))           \
    ENTRY(27, Handle, BOOL, SetEndOfFile, FALSE, (DWORD_PTR file))                                                     \
    ENTRY(28, Handle, BOOL, DeviceIoControl, FALSE,                                                                    \
          (DWORD_PTR file, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,              \
           void* overlapped))                                                                                          \
    ENTRY(29, Handle, BOOL, CloseFile, FALSE, (DWORD_PTR file))
// clang-format on
