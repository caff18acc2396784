// Opening and closing files over kernel32. The host enforces dispositions,
// access, share modes and the read-only attribute itself; the layer keeps
// every open below the root and on a plain file.
#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/refuse.h"

namespace {

// Owns a host handle until it is handed on.
class HostHandle {
public:
    explicit HostHandle(HANDLE handle) : handle_(handle) {}
    ~HostHandle() {
        if (valid()) {
            ::CloseHandle(handle_);
        }
    }
    HostHandle(const HostHandle&) = delete;
    HostHandle& operator=(const HostHandle&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE Release() {
        HANDLE released = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return released;
    }

private:
    HANDLE handle_;
};

// A plain file reached without a link: anything else is refused.
bool IsPlainFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    return ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

}  // namespace

namespace hostdir {
namespace host {

bool OpenFile(const HostName& name, DWORD access, DWORD shareMode, DWORD creation, DWORD attributes,
              HostOpenFile* file, bool* existed) {
    // Checked here, not left to the host: under Wine run by root the
    // attribute is only permission bits, which do not stop root.
    DWORD existing = ::GetFileAttributesW(name.path.c_str());
    bool truncates = creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) &&
        ((access & GENERIC_WRITE) || truncates)) {
        return Refuse(ERROR_ACCESS_DENIED);
    }
    // As on the device's FAT, no share mode lets an open file be deleted; a
    // reparse point is opened as itself, never followed, and refused below.
    DWORD kept = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL);
    HostHandle opened(::CreateFileW(name.path.c_str(), access, shareMode, nullptr, creation,
                                    kept | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!opened.valid()) {
        return false;
    }
    *existed = GetLastError() == ERROR_ALREADY_EXISTS || creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING;
    if (!IsPlainFile(opened.get()) || !LiesBelowRoot(*name.host, opened.get())) {
        return Refuse(ERROR_ACCESS_DENIED);
    }
    file->file = opened.Release();
    return true;
}

bool CloseOpenFile(HostOpenFile* file) { return ::CloseHandle(file->file); }

}  // namespace host
}  // namespace hostdir
