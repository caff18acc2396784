// The host calls on names, over kernel32. The host enforces the read-only
// attribute and refuses to delete or move an open file (opens never share
// deletion, see file_open_calls.cpp); the layer refuses reparse points.
#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/refuse.h"

namespace {

// Whether no handle has the file open: every open of the layer refuses to
// share deletion, so an open for deletion fails exactly then. The host's own
// replacing move reports an open destination as ERROR_ACCESS_DENIED.
bool NotOpen(const HostName& name) {
    HANDLE probe = ::CreateFileW(name.path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return GetLastError() != ERROR_SHARING_VIOLATION;
    }
    ::CloseHandle(probe);
    return true;
}

}  // namespace

namespace hostdir {
namespace host {

DWORD AttributesOf(const HostName& name) {
    DWORD attributes = ::GetFileAttributesW(name.path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return Refuse(ERROR_ACCESS_DENIED, INVALID_FILE_ATTRIBUTES);
    }
    return attributes;
}

bool ChangeAttributes(const HostName& name, DWORD attributes) {
    return ::SetFileAttributesW(name.path.c_str(), attributes);
}

bool MakeDirectory(const HostName& name) { return ::CreateDirectoryW(name.path.c_str(), nullptr); }

bool RemoveEmptyDirectory(const HostName& name) { return ::RemoveDirectoryW(name.path.c_str()); }

bool Delete(const HostName& name) { return ::DeleteFileW(name.path.c_str()); }

// The host's move changes the case of a name as it is.
bool Move(const HostName& from, const HostName& to, bool) { return ::MoveFileW(from.path.c_str(), to.path.c_str()); }

bool Replace(const HostName& destination, const HostName& source) {
    if (!NotOpen(destination) || !NotOpen(source)) {
        return Refuse(ERROR_SHARING_VIOLATION);
    }
    return ::MoveFileExW(source.path.c_str(), destination.path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace host
}  // namespace hostdir
