// Listings of a directory, and the find data of one entry.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/posix/host_errors.h"
#include "lower/hostdir/refuse.h"

namespace {

void Fill(const HostStat& stat, const WString& name, WIN32_FIND_DATAW* data) {
    std::memset(data, 0, sizeof(*data));
    data->dwFileAttributes = AttributesOf(stat);
    data->ftCreationTime = FileTimeOf(stat.birth);
    data->ftLastAccessTime = FileTimeOf(stat.access);
    data->ftLastWriteTime = FileTimeOf(stat.write);
    data->nFileSizeHigh = static_cast<DWORD>(stat.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(stat.size);
    name.copy(data->cFileName, MAX_PATH - 1);
}

}  // namespace

namespace hostdir {
namespace host {

bool Describe(const HostName& name, WIN32_FIND_DATAW* data) {
    if (AttributesOf(name) == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    Fill(name.stat, ToUtf16(name.leaf), data);
    return true;
}

bool OpenListing(const HostName& directory, HostListing* listing) {
    UniqueFd listed(OpenBeneath(directory.directory->get(), directory.Entry(), O_RDONLY | O_DIRECTORY));
    if (!listed.valid()) {
        int error = errno;
        return Refuse(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorOf(error));
    }
    listing->root = directory.root;
    listing->directory = fdopendir(listed.get());
    if (listing->directory == nullptr) {
        return FailWithErrno();
    }
    listed.Release();
    return true;
}

// Only files and directories (not "." nor "..") whose names come back to the
// same host name.
bool NextListed(HostListing* listing, const std::function<bool(const WString&)>& wanted, WIN32_FIND_DATAW* data) {
    for (;;) {
        errno = 0;
        dirent* entry = readdir(listing->directory);
        if (entry == nullptr) {
            return Refuse(errno != 0 ? Win32ErrorOf(errno) : ERROR_NO_MORE_FILES);
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        WString name = ToUtf16(entry->d_name);
        HostStat stat;
        if (ToUtf8(name) != entry->d_name || !wanted(name) || !StatAt(dirfd(listing->directory), entry->d_name, &stat) ||
            !BelongsToVolume(*listing->root, stat)) {
            continue;
        }
        Fill(stat, name, data);
        return true;
    }
}

bool CloseListing(HostListing* listing) { return closedir(listing->directory) == 0 || FailWithErrno(); }

}  // namespace host
}  // namespace hostdir
