// Path descriptors of the directories below the root that names were
// resolved through, kept by their folded volume paths ("\A\B"), so that
// resolving a name opens none of the directories on its way it opened before.
//
// A kept descriptor is handed out in one of two ways, never on its own word:
// - validated: the entry the name leads to in the parent, read at that
//   moment with one statx that follows no link, is a directory of the root's
//   mount with the descriptor's device and inode (Find);
// - trusted: it was validated while its parent was watched
//   (directory_watch.h), and since then the watch has seen no change of an
//   entry of that folded name in the parent, no move or removal of the
//   parent, and no mount or unmount anywhere (Trusted). Whatever could make
//   the name lead elsewhere, or through a link or another mount, ends the
//   trust, and the entry with everything kept below it is dropped.
// A directory renamed, removed, moved out of the tree or swapped for a link
// by someone else is therefore never reached through its old descriptor,
// however long it was kept; what is left is the walk's own window, between
// the check (or the last reading of the watch) and the call's use. The
// volume's own renames and removals of a directory drop its entry and every
// entry below it at once, and the oldest-used entry goes (with those below
// it) when the cache is full.
//
// The changes the watch reports to the entries of a kept directory also
// keep the folded-name index current, so that a trusted directory's stat,
// read when it was validated, serves the index as well as a new one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "lower/hostdir/posix/directory_watch.h"
#include "lower/hostdir/posix/folded_index.h"
#include "lower/hostdir/posix/host_stat.h"
#include "platform/unique_fd.h"
#include "platform/utf.h"

// A descriptor shared by the calls resolved through it: closed with the last.
typedef std::shared_ptr<const UniqueFd> SharedFd;

class DirectoryCache {
public:
    // `index` is kept current with the changes the watch sees.
    explicit DirectoryCache(FoldedIndex& index);
    // The root, `folded` empty: held for the volume's life and watched.
    void KeepRoot(SharedFd root);

    // Takes in what the watch saw since the last call: the start of a
    // resolution.
    void ReadChanges();
    // The descriptor kept for `folded` (empty: the root) and its stat, when
    // it is trusted; null otherwise.
    SharedFd Trusted(const WString& folded, HostStat* stat);
    // The watch of the directory kept for `folded`, or -1: read before a
    // step's check, for Keep.
    int WatchOf(const WString& folded);
    // The descriptor kept for `folded` when it holds the directory `now`
    // describes (its stat through its name); null otherwise.
    SharedFd Find(const WString& folded, const HostStat& now);
    // Keeps `directory`, whose stat `stat` was read through its name, for
    // `folded`; trusted from now on when its parent's watch was `parentWatch`
    // (not -1) since before that reading. The root's stat is kept so with
    // `folded` empty.
    void Keep(const WString& folded, SharedFd directory, const HostStat& stat, int parentWatch);
    // Drops `folded` and every entry below it.
    void Forget(const WString& folded);

private:
    struct Entry {
        SharedFd directory;
        HostStat stat;
        int watch;
        bool trusted;
        uint64_t used;
    };

    Entry* Kept(const WString& folded);
    // Under lock_: drops `folded` and every entry below it, and their watches.
    void ForgetBelow(const WString& folded);
    void Changed(DirectoryWatch::Kind kind, int watch, const std::string& name);

    FoldedIndex& index_;
    // One reader of the watch at a time, so that changes apply in the order
    // they happened, and none while a directory is being kept (its watch
    // added and known). Taken before lock_, which guards the entries and is
    // held only briefly, never across the watch's poll: a look-up of a
    // trusted directory waits for no other thread's poll.
    std::mutex reading_;
    std::mutex lock_;
    DirectoryWatch watch_;
    Entry root_{};
    std::map<WString, Entry> entries_;
    std::map<int, WString> watched_;  // each kept directory's watch, the root's too
    uint64_t clock_ = 0;
};
