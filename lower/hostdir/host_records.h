// The records behind the handle words of a host directory volume: trivial
// records on the process heap, never 0 nor INVALID_HANDLE_VALUE as words.
#pragma once

#include "lower/hostdir/host_calls.h"

struct HostFile {
    HostDirectoryVolume* volume;
    DWORD access;  // GENERIC_READ and GENERIC_WRITE as granted at the open
    bool directory;  // a directory's handle: times and information only
    HostOpenFile host;
};

struct HostSearch {
    HostDirectoryVolume* volume;
    bool listing;  // false for the search of one name, whose entry went out with FindFirstFileW
    HostListing host;
    WCHAR pattern[MAX_PATH];  // the last component of the search pattern
};

inline HostFile* FileOf(DWORD_PTR file) { return reinterpret_cast<HostFile*>(file); }
inline bool IsDirectory(DWORD_PTR file) { return FileOf(file)->directory; }
inline HostSearch* SearchOf(DWORD_PTR search) { return reinterpret_cast<HostSearch*>(search); }
