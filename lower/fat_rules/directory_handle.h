// A handle on a directory, as Win32 gives one on the device's FAT, where a
// directory keeps creation, last-access and last-write times of its own.
//
// CreateFileW opens an existing directory only when asked with
// FILE_FLAG_BACKUP_SEMANTICS and a disposition that opens what exists
// (OPEN_EXISTING, OPEN_ALWAYS); any other open of a directory's name fails as
// an open of a directory always has (ERROR_ACCESS_DENIED). The root is no
// entry of a directory and has no times: it never opens.
//
// The handle reads and sets the times (setting them wants GENERIC_WRITE, as
// for a file), reads the information and closes. Reads, writes, the file
// pointer and the end of file fail on it with ERROR_INVALID_FUNCTION, Win32's
// answer for a call the object does not have.
//
// It takes part in no share-mode conflict, whatever share mode it was given,
// so that it keeps no one from opening, listing, creating, deleting or moving
// what lies in the directory; as any open handle, it keeps the directory
// itself from being removed or moved (ERROR_SHARING_VIOLATION).
#pragma once

#include "platform/types.h"

inline bool OpensDirectory(DWORD creation, DWORD flagsAndAttributes) {
    return (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0 &&
           (creation == OPEN_EXISTING || creation == OPEN_ALWAYS);
}

// What a transfer, a seek or a change of the end of file fails with on a directory.
constexpr DWORD kNotOnDirectory = ERROR_INVALID_FUNCTION;
