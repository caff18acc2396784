// Volume names resolved beneath the root, and the final check of an open.
#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/refuse.h"

namespace {

// Ordinal comparison with case ignored over counted lengths, so neither string needs a terminator
// within the counts.
bool EqualIgnoringCase(const WCHAR* first, size_t firstUnits, const WCHAR* second, size_t secondUnits) {
    return ::CompareStringOrdinal(first, static_cast<int>(firstUnits), second, static_cast<int>(secondUnits), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

namespace hostdir {
namespace host {

// Builds root\c1\c2 and so on; before it appends each component after the first, what it has built
// so far must be an existing directory that is no reparse point. The root and the final component
// are not checked here, so for {"a","b"} only root\a is checked.
bool Resolve(const HostDirectoryVolume::Host& root, const std::vector<WString>& components, NameUse,
             HostName* name) {
    WString path = root.root;
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) {
            DWORD attributes = ::GetFileAttributesW(path.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                return Refuse(ERROR_PATH_NOT_FOUND);
            }
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                return Refuse(ERROR_ACCESS_DENIED);
            }
        }
        path += L'\\';
        path += components[i];
    }
    name->host = &root;
    name->path = path;
    name->root = components.empty();
    return true;
}

// The host ignores case as the volume does.
bool SameEntry(const HostName& first, const HostName& second) {
    return EqualIgnoringCase(first.path.c_str(), first.path.size(), second.path.c_str(), second.path.size());
}

}  // namespace host
}  // namespace hostdir

// Opens a link itself rather than its target, then refuses anything that is not a disk file, any
// reparse point and anything whose final path falls outside the root, closing the handle first.
bool OpenVerified(const HostDirectoryVolume::Host& root, const WString& path, DWORD access, HostHandle* handle,
                  BY_HANDLE_FILE_INFORMATION* info) {
    handle->Reset(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle->valid()) {
        return false;
    }
    if (::GetFileType(handle->get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle->get(), info) ||
        (info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !LiesBelowRoot(root, handle->get())) {
        handle->Reset();
        return Refuse(ERROR_ACCESS_DENIED);
    }
    return true;
}

bool HoldParent(const HostName& name, HostHandle* parent) {
    BY_HANDLE_FILE_INFORMATION info;
    // The parent is everything before the last backslash, so root\a\b gives root\a.
    WString directory = name.path.substr(0, name.path.rfind(L'\\'));
    // The root itself is the caller's choice and may be reached through a link.
    if (directory.size() <= name.host->root.size()) {
        parent->Reset(::CreateFileW(directory.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return parent->valid();
    }
    // A deeper parent gets the full check and must be a directory.
    return OpenVerified(*name.host, directory, FILE_LIST_DIRECTORY, parent, &info) &&
           ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || Refuse(ERROR_PATH_NOT_FOUND));
}

bool LiesBelowRoot(const HostDirectoryVolume::Host& host, HANDLE file) {
    WCHAR final[4 * MAX_PATH];
    DWORD length = ::GetFinalPathNameByHandleW(file, final, sizeof(final) / sizeof(final[0]), FILE_NAME_NORMALIZED);
    // A result as large as the buffer is only the size the call would need, and a path no longer
    // than the root cannot lie beneath it.
    if (length == 0 || length >= sizeof(final) / sizeof(final[0]) || length <= host.root.size()) {
        return false;
    }
    // The backslash after the prefix keeps a root such as C:\a from matching C:\ab.
    return EqualIgnoringCase(final, host.root.size(), host.root.c_str(), host.root.size()) &&
           final[host.root.size()] == L'\\';
}
