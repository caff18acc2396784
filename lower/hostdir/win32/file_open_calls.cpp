// Opening and closing files over kernel32. An existing file is opened first
// without acting on it (OPEN_EXISTING, no truncation), checked to be a plain
// file below the root, and only then truncated, through its handle; a new
// file is made while its directory, checked likewise, is held. The host
// enforces access and share modes; the layer also refuses to change a
// read-only file (under Wine run by root the attribute is only permission
// bits, which do not stop root) or one with other names (hard links), which
// may lie outside the root.
//
// FILE_FLAG_BACKUP_SEMANTICS goes to the host's open of an existing entry,
// which then opens a directory too; the layer keeps such a handle to what
// lower/fat_rules/directory_handle.h allows.
#include "lower/fat_rules/directory_handle.h"
#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/refuse.h"

namespace {

constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL;

// A directory's handle shares reading and writing whatever share mode it was
// given, so that the layer's own opens of the directory (HoldParent, a
// listing) still succeed; sharing no deletion, it keeps the directory in place.
constexpr DWORD kDirectoryShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A plain file or a directory below the root, reached without a link.
bool IsVolumeEntry(const HostName& name, HANDLE entry, BY_HANDLE_FILE_INFORMATION* info) {
    return ::GetFileType(entry) == FILE_TYPE_DISK && ::GetFileInformationByHandle(entry, info) &&
           !(info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && LiesBelowRoot(*name.host, entry);
}

bool IsDirectory(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Refuses an existing file, opened without acting and checked, as the
// disposition and its attributes say; else truncates it as the disposition says.
bool Settle(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info, DWORD access, DWORD creation) {
    if (creation == CREATE_NEW) {
        return Refuse(ERROR_FILE_EXISTS);
    }
    bool truncates = creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
    bool changes = (access & GENERIC_WRITE) || truncates;
    if (changes && ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) || info.nNumberOfLinks > 1)) {
        return Refuse(ERROR_ACCESS_DENIED);
    }
    return !truncates || ::SetEndOfFile(file);
}

}  // namespace

namespace hostdir {
namespace host {

bool OpenFile(const HostName& name, DWORD access, DWORD shareMode, DWORD creation, DWORD flagsAndAttributes,
              HostOpenFile* file, bool* existed, bool* directory) {
    bool truncates = creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
    if (creation == TRUNCATE_EXISTING && !(access & GENERIC_WRITE)) {
        return Refuse(ERROR_ACCESS_DENIED);
    }
    // A truncation goes through the handle, which must write; the layer
    // keeps the caller to the access asked (file_io.cpp).
    DWORD hostAccess = access | (truncates ? GENERIC_WRITE : 0);
    bool mayCreate = creation == CREATE_NEW || creation == CREATE_ALWAYS || creation == OPEN_ALWAYS;
    const bool directories = OpensDirectory(creation, flagsAndAttributes);
    const DWORD existingFlags = FILE_FLAG_OPEN_REPARSE_POINT | (directories ? FILE_FLAG_BACKUP_SEMANTICS : 0);
    HostHandle parent;
    if (!HoldParent(name, &parent)) {
        return false;
    }
    // The share mode of the open of an existing entry: the caller's for a
    // file, the directory's for a directory. The attributes tell which
    // without an open that could conflict; the open checks them again.
    DWORD share = shareMode;
    if (directories) {
        const DWORD attributes = ::GetFileAttributesW(name.path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            share = kDirectoryShare;
        }
    }
    for (;;) {
        // No share mode lets an open file be deleted, as on the device's FAT.
        HostHandle opened;
        if (creation != CREATE_NEW) {
            opened.Reset(
                ::CreateFileW(name.path.c_str(), hostAccess, share, nullptr, OPEN_EXISTING, existingFlags, nullptr));
        }
        if (opened.valid()) {
            BY_HANDLE_FILE_INFORMATION info;
            if (!IsVolumeEntry(name, opened.get(), &info) || (IsDirectory(info) && !directories)) {
                return Refuse(ERROR_ACCESS_DENIED);
            }
            // The entry changed between the two looks: again, with its share mode.
            const DWORD wanted = IsDirectory(info) ? kDirectoryShare : shareMode;
            if (share != wanted) {
                share = wanted;
                continue;
            }
            if (!IsDirectory(info) && !Settle(opened.get(), info, access, creation)) {
                return false;
            }
            *existed = true;
            *directory = IsDirectory(info);
            file->file = opened.Release();
            return true;
        }
        if (creation != CREATE_NEW && (GetLastError() != ERROR_FILE_NOT_FOUND || !mayCreate)) {
            return false;
        }
        opened.Reset(::CreateFileW(name.path.c_str(), hostAccess, shareMode, nullptr, CREATE_NEW,
                                   (flagsAndAttributes & kKeptAttributes) | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (opened.valid()) {
            BY_HANDLE_FILE_INFORMATION info;
            if (!IsVolumeEntry(name, opened.get(), &info) || IsDirectory(info)) {
                return Refuse(ERROR_ACCESS_DENIED);
            }
            *existed = false;
            *directory = false;
            file->file = opened.Release();
            return true;
        }
        bool appeared = GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS;
        if (!appeared || creation == CREATE_NEW) {
            return appeared ? Refuse(ERROR_FILE_EXISTS) : false;
        }
    }
}

bool CloseOpenFile(HostOpenFile* file) { return ::CloseHandle(file->file); }

}  // namespace host
}  // namespace hostdir
