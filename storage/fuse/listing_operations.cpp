// Listing a directory: opendir, readdir (with each name's status for
// readdirplus) and releasedir.
#include <mutex>
#include <shared_mutex>

#include "lower/fat_rules/name_matching.h"
#include "storage/fuse/bridge_calls.h"
#include "storage/fuse/mount_bridge.h"
#include "storage/volume_path.h"

int MountBridge::OpenDirectory(const char* path, fuse_file_info* info) {
    return OnName(path, Scope::kNothing, [&](const Name& name) {
        info->fh = reinterpret_cast<uint64_t>(
            new DirectoryListing(filter_, volume_.Word(), name.path, settling_,
                                 [this](const DirectoryListing& listing) { return MissingFrom(listing); }));
        return 0;
    });
}

std::vector<WIN32_FIND_DATAW> MountBridge::MissingFrom(const DirectoryListing& listing) {
    std::vector<WIN32_FIND_DATAW> missing;
    for (const WString& path : listing.ReplacedMeanwhile()) {
        if (listing.Gave(LeafOfVolumePath(path))) {
            continue;
        }
        // Perhaps passed while between its delete and its move: found once
        // its settle has ended.
        const NameLocks::Hold settled = files_.Exclusive(FoldName(path));
        WIN32_FIND_DATAW data;
        if (FindStored(path, &data)) {
            missing.push_back(data);
        }
    }
    return missing;
}

int MountBridge::ReleaseDirectory(fuse_file_info* info) {
    delete reinterpret_cast<DirectoryListing*>(info->fh);
    return 0;
}

int MountBridge::ReadDirectory(const char* path, void* buffer, fuse_fill_dir_t filler, off_t offset,
                               fuse_file_info* info, bool plus) {
    auto* listing = reinterpret_cast<DirectoryListing*>(info->fh);
    std::lock_guard<RankedMutex> listed(listing->lock);
    std::shared_lock<FairSharedLock> tree(tree_);
    // "." and ".." are at 1 and 2, the search's names from 3 on.
    constexpr off_t kDots = 2;
    const auto none = static_cast<fuse_fill_dir_flags>(0);
    if ((offset < 1 && filler(buffer, ".", nullptr, 1, none) != 0) ||
        (offset < 2 && filler(buffer, "..", nullptr, 2, none) != 0)) {
        return 0;
    }
    if (const DWORD error = listing->Seek(offset > kDots ? offset - kDots : 0); error != 0) {
        return -ErrnoForError(error);
    }
    WIN32_FIND_DATAW data;
    off_t position = 0;
    while (listing->Next(&data, &position)) {
        const WString name(data.cFileName);
        const WString entryPath = JoinVolumePath(listing->Directory(), name);
        if (name == WIDE(".") || name == WIDE("..") || hidden_.IsHidden(entryPath)) {
            continue;
        }
        const std::string spelling = ToUtf8(name);
        struct stat status{};
        fuse_fill_dir_flags filled = none;
        // The whole status with each name, so that `ls -l` costs no look-up
        // per file; but not of a file some call is working on (its header
        // may be changing, or the filter probing it alone): the kernel looks
        // that one up, and the look-up waits for the call.
        const NameLocks::Hold file = plus ? files_.TryExclusive(FoldName(entryPath)) : NameLocks::Hold();
        std::optional<DWORD> unpacked;
        if (file.Held()) {
            unpacked = FillFound(entryPath, data, &status);
            kernel_.Noted(entryPath, JoinMountPath(path, spelling));
            filled = FUSE_FILL_DIR_PLUS;
        } else {
            mapping_.FillKind(data.dwFileAttributes, data.cFileName, &status);
        }
        if (filler(buffer, spelling.c_str(), &status, position + kDots, filled) != 0) {
            // The kernel's buffer is full: this name starts the next request.
            listing->Unread();
            break;
        }
        using Kind = OpenedAhead::Kind;
        ahead_.Listed(listing->Directory(), position, name,
                      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::kDirectory
                      : unpacked && *unpacked <= PackedImages::kLargest      ? Kind::kWorthOpening
                                                                             : Kind::kFile);
    }
    return 0;
}
