// Volume names resolved beneath the root, and the final check of an open.
#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/refuse.h"

namespace {

bool EqualIgnoringCase(const WCHAR* first, size_t firstUnits, const WCHAR* second, size_t secondUnits) {
    return ::CompareStringOrdinal(first, static_cast<int>(firstUnits), second, static_cast<int>(secondUnits), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

namespace hostdir {
namespace host {

bool Resolve(const HostDirectoryVolume::Host& root, const std::vector<WString>& components, HostName* name) {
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

bool LiesBelowRoot(const HostDirectoryVolume::Host& host, HANDLE file) {
    WCHAR final[4 * MAX_PATH];
    DWORD length = ::GetFinalPathNameByHandleW(file, final, sizeof(final) / sizeof(final[0]), FILE_NAME_NORMALIZED);
    if (length == 0 || length >= sizeof(final) / sizeof(final[0]) || length <= host.root.size()) {
        return false;
    }
    return EqualIgnoringCase(final, host.root.size(), host.root.c_str(), host.root.size()) &&
           final[host.root.size()] == L'\\';
}
