// Opening and closing files over kernel32. An existing file is opened first
// without acting on it (OPEN_EXISTING, no truncation), checked to be a plain
// file below the root, and only then truncated, through its handle; a new
// file is made while its directory, checked likewise, is held. The host
// enforces access and share modes; the layer also refuses to change a
// read-only file (under Wine run by root the attribute is only permission
// bits, which do not stop root) or one with other names (hard links), which
// may lie outside the root.
#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/refuse.h"

namespace {

constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL;

// A plain file below the root, reached without a link.
bool IsVolumeFile(const HostName& name, HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
    return ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, info) &&
           !(info->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
           LiesBelowRoot(*name.host, file);
}

// Checks an existing file opened without acting, then truncates it as the
// disposition says.
bool Settle(const HostName& name, HANDLE file, DWORD access, DWORD creation) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!IsVolumeFile(name, file, &info)) {
        return Refuse(ERROR_ACCESS_DENIED);
    }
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

bool OpenFile(const HostName& name, DWORD access, DWORD shareMode, DWORD creation, DWORD attributes,
              HostOpenFile* file, bool* existed) {
    bool truncates = creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
    if (creation == TRUNCATE_EXISTING && !(access & GENERIC_WRITE)) {
        return Refuse(ERROR_ACCESS_DENIED);
    }
    // A truncation goes through the handle, which must write; the layer
    // keeps the caller to the access asked (file_io.cpp).
    DWORD hostAccess = access | (truncates ? GENERIC_WRITE : 0);
    bool mayCreate = creation == CREATE_NEW || creation == CREATE_ALWAYS || creation == OPEN_ALWAYS;
    HostHandle parent;
    if (!HoldParent(name, &parent)) {
        return false;
    }
    for (;;) {
        // No share mode lets an open file be deleted, as on the device's FAT.
        HostHandle opened;
        if (creation != CREATE_NEW) {
            opened.Reset(::CreateFileW(name.path.c_str(), hostAccess, shareMode, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        }
        if (opened.valid()) {
            if (!Settle(name, opened.get(), access, creation)) {
                return false;
            }
            *existed = true;
            file->file = opened.Release();
            return true;
        }
        if (creation != CREATE_NEW && (GetLastError() != ERROR_FILE_NOT_FOUND || !mayCreate)) {
            return false;
        }
        opened.Reset(::CreateFileW(name.path.c_str(), hostAccess, shareMode, nullptr, CREATE_NEW,
                                   (attributes & kKeptAttributes) | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (opened.valid()) {
            BY_HANDLE_FILE_INFORMATION info;
            if (!IsVolumeFile(name, opened.get(), &info)) {
                return Refuse(ERROR_ACCESS_DENIED);
            }
            *existed = false;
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
