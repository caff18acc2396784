// Path descriptors of the directories below the root that names were
// resolved through, kept by their folded volume paths ("\A\B"), so that
// resolving a name opens none of the directories on its way it opened before.
//
// A kept descriptor is a candidate only, never trusted on its own: the walk
// hands it out when the entry the name leads to in the parent, read at that
// moment with one statx that follows no link, is a directory of the root's
// mount with the descriptor's device and inode. A directory renamed,
// removed, moved out of the tree or swapped for a link by someone else is
// therefore never reached through its old descriptor, however long it was
// kept; what is left is the walk's own window, between that check and the
// call's use. The volume's own renames and removals of a directory drop its
// entry and every entry below it at once, so that no descriptor outlives its
// directory here, and the oldest-used entry goes when the cache is full.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "lower/hostdir/posix/host_stat.h"
#include "platform/unique_fd.h"
#include "platform/utf.h"

// A descriptor shared by the calls resolved through it: closed with the last.
typedef std::shared_ptr<const UniqueFd> SharedFd;

class DirectoryCache {
public:
    // The descriptor kept for `folded` when it holds the directory `now`
    // describes (its stat through its name); null otherwise.
    SharedFd Find(const WString& folded, const HostStat& now);
    // Keeps `directory`, whose stat is `stat`, for `folded`.
    void Keep(const WString& folded, SharedFd directory, const HostStat& stat);
    // Drops `folded` and every entry below it.
    void Forget(const WString& folded);

private:
    struct Entry {
        SharedFd directory;
        dev_t device;
        ino_t inode;
        uint64_t used;
    };

    std::mutex lock_;
    std::map<WString, Entry> entries_;
    uint64_t clock_ = 0;
};
