// Listings of a directory, and the find data of one entry.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lower/fat_rules/name_matching.h"
#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/posix/host_errors.h"
#include "lower/hostdir/refuse.h"

namespace {

void Fill(const HostStat& stat, bool twinned, const WString& name, WIN32_FIND_DATAW* data) {
    std::memset(data, 0, sizeof(*data));
    data->dwFileAttributes = AttributesOf(stat, twinned);
    data->ftCreationTime = FileTimeOf(stat.birth);
    data->ftLastAccessTime = FileTimeOf(stat.access);
    data->ftLastWriteTime = FileTimeOf(stat.write);
    data->nFileSizeHigh = static_cast<DWORD>(stat.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(stat.size);
    name.copy(data->cFileName, MAX_PATH - 1);
}

// Whether another entry of the listed directory differs from `name` only in
// case, as a look-up of the name finds (name_resolution.cpp). Not when the
// directory cannot be listed again: the calls on the name still find it.
bool IsTwinned(const HostListing& listing, const WString& name, const char* spelling) {
    std::vector<std::string> alike;
    return listing.root->index.Find(dirfd(listing.directory), listing.stat, FoldName(name), false, &alike) &&
           std::any_of(alike.begin(), alike.end(), [&](const std::string& other) { return other != spelling; });
}

}  // namespace

namespace hostdir {
namespace host {

bool Describe(const HostName& name, WIN32_FIND_DATAW* data) {
    if (AttributesOf(name) == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    Fill(name.stat, name.twinned, ToUtf16(name.leaf), data);
    return true;
}

bool OpenListing(const HostName& directory, HostListing* listing) {
    UniqueFd listed(OpenBeneath(directory.directory->get(), directory.Entry(), O_RDONLY | O_DIRECTORY));
    if (!listed.valid()) {
        int error = errno;
        return Refuse(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorOf(error));
    }
    listing->root = directory.root;
    if (!StatFd(listed.get(), &listing->stat)) {
        return false;
    }
    // Asked once, so that a listing of a directory without twins, the
    // usual one, looks up none of its names.
    bool twins = false;
    listing->twins = directory.root->index.HoldsTwins(listed.get(), listing->stat, &twins) && twins;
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
        Fill(stat, listing->twins && S_ISREG(stat.mode) && IsTwinned(*listing, name, entry->d_name), name, data);
        return true;
    }
}

bool CloseListing(HostListing* listing) { return closedir(listing->directory) == 0 || FailWithErrno(); }

}  // namespace host
}  // namespace hostdir
