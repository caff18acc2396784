// Opening a host directory as a volume on Win32.
#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/refuse.h"

namespace {

// "C:\dir" becomes "\\?\C:\dir", "\\server\share" becomes "\\?\UNC\server\share".
WString LongPathOf(const WString& full) {
    // A name already in long-path form is kept unchanged.
    if (full.compare(0, 4, L"\\\\?\\") == 0) {
        return full;
    }
    if (full.compare(0, 2, L"\\\\") == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

}  // namespace

namespace hostdir {
namespace host {

const char kSeparator = '\\';

std::unique_ptr<HostDirectoryVolume::Host> OpenRoot(const std::string& rootUtf8) {
    WString given = ToUtf16(rootUtf8);
    WCHAR full[4 * MAX_PATH];
    // GetFullPathNameW returns the size it needs when the buffer is too small, so a length at or
    // over capacity means the path did not fit.
    DWORD length = given.empty() ? 0 : ::GetFullPathNameW(given.c_str(), sizeof(full) / sizeof(full[0]), full, nullptr);
    if (length == 0 || length >= sizeof(full) / sizeof(full[0])) {
        return Refuse(ERROR_PATH_NOT_FOUND, nullptr);
    }
    WString root(full, length);
    // Trailing backslashes go, but a drive root such as "C:\" keeps its three units.
    while (root.size() > 3 && root.back() == L'\\') {
        root.pop_back();
    }
    DWORD attributes = ::GetFileAttributesW(root.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return Refuse(ERROR_PATH_NOT_FOUND, nullptr);
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return Refuse(ERROR_DIRECTORY, nullptr);
    }
    return std::unique_ptr<HostDirectoryVolume::Host>(new HostDirectoryVolume::Host{LongPathOf(root)});
}

}  // namespace host
}  // namespace hostdir
