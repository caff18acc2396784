// The Linux side of a host directory volume: the root, resolved names and
// the host's part of the records.
#pragma once

#include <dirent.h>

#include <string>

#include "lower/hostdir/host_directory_volume.h"
#include "lower/hostdir/posix/directory_cache.h"
#include "lower/hostdir/posix/folded_index.h"
#include "lower/hostdir/posix/group_flush.h"
#include "lower/hostdir/posix/host_stat.h"
#include "lower/hostdir/posix/share_table.h"
#include "platform/unique_fd.h"

// A path descriptor of the root directory, from which every name is
// resolved, the folded names of the directories below it and descriptors of
// the directories names were resolved through.
struct HostDirectoryVolume::Host {
    SharedFd root;
    // The host's mount the root lies on, which the volume never leaves: its
    // id, and its device for hosts (and emulators) that report no mount id.
    uint64_t mount;
    dev_t device;
    mutable FoldedIndex index;
    mutable DirectoryCache directories{index};
    // Files are flushed in groups when one flush of the root's file system
    // makes them durable (FlushesWholeFileSystem), else each on its own.
    bool groupFlushes;
    mutable GroupFlush flushes;
};

// Whether the volume holds what a host stat describes: a regular file or a
// directory on the root's own mount (a mount point inside the tree leads to
// another file system, and its hang-ups, and is not entered).
inline bool BelongsToVolume(const HostDirectoryVolume::Host& root, const HostStat& stat) {
    return IsVolumeObject(stat) && stat.mount == root.mount && stat.device == root.device;
}

// A volume name on the host: the directory holding its last component, and
// that component (empty for the root itself) as the caller and as the host
// spell it, with what it was when resolved. The directory is reached from the
// root one component at a time, each checked to be neither a symbolic link
// nor another mount (a kept descriptor is used only while its name still
// leads to it: directory_cache.h), and calls on the last component use the
// *at forms that do not follow a link either. What this cannot stop: someone
// with write access outside the tree moving a directory out of it while a
// call holds that directory.
struct HostName {
    const HostDirectoryVolume::Host* root;
    SharedFd directory;
    HostStat within{};  // the directory's, as resolved: the inode the descriptor holds
    WString folded;  // the volume path, folded: what the directory cache knows a directory by
    std::string asked;  // the caller's spelling: a new name, or a change of case
    std::string leaf;   // the host's: the existing entry's, else the caller's
    bool exists = false;
    // Another entry of its directory differs from it only in case: deleted,
    // its name would still reach that one, so it is read-only.
    bool twinned = false;
    HostStat stat{};  // when it exists
    // The existing entry itself as a path descriptor, held from the look-up
    // of a file to open, whose stat `stat` is: what the open inspected.
    UniqueFd pinned;

    bool IsRoot() const { return leaf.empty(); }
    // The name the *at calls take for the entry itself.
    const char* Entry() const { return IsRoot() ? "." : leaf.c_str(); }
};

// Whether the caller's spelling of a resolved name still reaches the entry
// `leaf` (no entry of exactly that spelling has appeared beside it).
bool StillReaches(const HostName& name, const std::string& leaf);

struct HostOpenFile {
    int fd;
    FileIdentity identity;
    DWORD access;  // as recorded in the share table
    DWORD shareMode;
    // The root's group flush, which counts this file among those open for
    // writing; null when it is not one (or the root flushes file by file).
    GroupFlush* writing;
    // Where the last seeking transfer left the file pointer, until a call
    // that uses the pointer moves the descriptor's own there; -1 when that
    // is where it is. A seeking transfer then costs no lseek of its own.
    // Read and written with the __atomic builtins: transfers on one handle
    // may run at the same time.
    off_t pointerAfter;
};

struct HostListing {
    DIR* directory;
    const HostDirectoryVolume::Host* root;
    HostStat stat;  // of the directory, when the listing began
    bool twins;     // whether it then held entries that differ only in case
};
