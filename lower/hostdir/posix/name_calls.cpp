// The host calls on names: attributes, directories, deletes and moves.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/posix/host_errors.h"
#include "lower/hostdir/refuse.h"

namespace {

FileIdentity IdentityOf(const HostStat& stat) { return FileIdentity{stat.device, stat.inode}; }

// Renames without replacing; some file systems offer no such flag, and then
// the target is checked first. A target that is the source itself (a change
// of case on a host that ignores case) is no other file, and neither is one
// the host still caches after its file was deleted under another spelling
// (found absent by the target's resolution).
bool RenameNoReplace(const HostName& from, const HostName& to, bool sameEntry) {
    if (renameat2(from.directory->get(), from.leaf.c_str(), to.directory->get(), to.asked.c_str(), RENAME_NOREPLACE) ==
        0) {
        return true;
    }
    const bool cachedOnly = errno == EEXIST && !to.exists;
    if (errno == EINVAL || (errno == EEXIST && sameEntry) || cachedOnly) {
        HostStat target;
        bool taken = sameEntry     ? !StillReaches(to, from.leaf)
                     : cachedOnly ? false
                                  : StatAt(to.directory->get(), to.asked.c_str(), &target);
        if (taken) {
            return Refuse(ERROR_ALREADY_EXISTS);
        }
        if (renameat(from.directory->get(), from.leaf.c_str(), to.directory->get(), to.asked.c_str()) == 0) {
            return true;
        }
    }
    return errno == EEXIST ? Refuse(ERROR_ALREADY_EXISTS) : FailWithErrno();
}

// The permissions a regular file takes for `attributes`: every write bit off
// for read-only, the owner's on again when it is no longer.
mode_t PermissionsFor(const HostStat& stat, DWORD attributes) {
    mode_t permissions = stat.mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        permissions &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else if (IsReadOnly(stat)) {
        permissions |= S_IWUSR;
    }
    return permissions;
}

}  // namespace

namespace hostdir {
namespace host {

DWORD AttributesOf(const HostName& name) {
    if (!name.exists) {
        return Refuse(ERROR_FILE_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
    }
    if (!BelongsToVolume(*name.root, name.stat)) {
        return Refuse(ERROR_ACCESS_DENIED, INVALID_FILE_ATTRIBUTES);
    }
    return ::AttributesOf(name.stat, name.twinned);
}

// Only the read-only attribute has a place on the host; the others are
// accepted and not kept. Directories keep their permissions.
bool ChangeAttributes(const HostName& name, DWORD attributes) {
    // A file whose mode says so already is left as it is, without an open:
    // had its name been swapped since the look-up, the call took effect before.
    if (S_ISREG(name.stat.mode) && BelongsToVolume(*name.root, name.stat) &&
        PermissionsFor(name.stat, attributes) == (name.stat.mode & 07777)) {
        return true;
    }
    // A path descriptor pins the inode that was checked: the change below
    // reaches that inode even if the name is swapped for a link meanwhile.
    UniqueFd pinned(OpenBeneath(name.directory->get(), name.Entry(), O_PATH));
    HostStat stat;
    if (!pinned.valid()) {
        return FailWithErrno();
    }
    if (!StatFd(pinned.get(), &stat)) {
        return false;
    }
    if (!BelongsToVolume(*name.root, stat)) {
        return Refuse(ERROR_ACCESS_DENIED);
    }
    if (!S_ISREG(stat.mode)) {
        return true;
    }
    const mode_t permissions = PermissionsFor(stat, attributes);
    if (permissions == (stat.mode & 07777)) {
        return true;
    }
    // The mode belongs to the file, and so to its other names, which may lie outside the root.
    if (stat.links > 1) {
        return Refuse(ERROR_ACCESS_DENIED);
    }
    // fchmod refuses path descriptors; the descriptor's own entry in /proc does not.
    std::string self = "/proc/self/fd/" + std::to_string(pinned.get());
    return chmod(self.c_str(), permissions) == 0 || FailWithErrno();
}

bool MakeDirectory(const HostName& name) {
    FoldedIndex::Change change(name.root->index, name.within);
    if (mkdirat(name.directory->get(), name.leaf.c_str(), 0777) != 0) {
        return errno == EEXIST ? Refuse(ERROR_ALREADY_EXISTS) : FailWithErrno();
    }
    name.root->index.Added(name.directory->get(), name.leaf);
    return true;
}

// A directory with a handle open on it stays, as an open file does.
bool RemoveEmptyDirectory(const HostName& name) {
    FoldedIndex::Change change(name.root->index, name.within);
    return UnlessOpen({IdentityOf(name.stat)}, [&]() -> bool {
        if (unlinkat(name.directory->get(), name.leaf.c_str(), AT_REMOVEDIR) != 0) {
            return errno == ENOTEMPTY || errno == EEXIST ? Refuse(ERROR_DIR_NOT_EMPTY) : FailWithErrno();
        }
        name.root->index.Removed(name.directory->get(), name.leaf);
        name.root->directories.Forget(name.folded);
        return true;
    });
}

bool Delete(const HostName& name) {
    FoldedIndex::Change change(name.root->index, name.within);
    return UnlessOpen({IdentityOf(name.stat)}, [&]() -> bool {
        if (unlinkat(name.directory->get(), name.leaf.c_str(), 0) != 0) {
            return FailWithErrno();
        }
        name.root->index.Removed(name.directory->get(), name.leaf);
        return true;
    });
}

bool Move(const HostName& from, const HostName& to, bool sameEntry) {
    FoldedIndex::Change leaving(from.root->index, from.within);
    FoldedIndex::Change arriving(to.root->index, to.within);
    auto move = [&]() -> bool {
        if (!RenameNoReplace(from, to, sameEntry)) {
            return false;
        }
        from.root->index.Removed(from.directory->get(), from.leaf);
        to.root->index.Added(to.directory->get(), to.asked);
        // A directory's kept descriptors go with its old name, also when
        // only its case changed (the folded name is the same).
        from.root->directories.Forget(from.folded);
        return true;
    };
    // A directory's handle keeps it in place as a file's does; what lies
    // below it goes with it, open or not, as the host lets it.
    return UnlessOpen({IdentityOf(from.stat)}, move);
}

// One rename: the destination is never missing, not even for a moment.
bool Replace(const HostName& destination, const HostName& source) {
    FoldedIndex::Change leaving(source.root->index, source.within);
    FoldedIndex::Change arriving(destination.root->index, destination.within);
    return UnlessOpen({IdentityOf(destination.stat), IdentityOf(source.stat)}, [&]() -> bool {
        if (renameat(source.directory->get(), source.leaf.c_str(), destination.directory->get(),
                     destination.leaf.c_str()) != 0) {
            return FailWithErrno();
        }
        source.root->index.Removed(source.directory->get(), source.leaf);
        destination.root->index.Added(destination.directory->get(), destination.leaf);
        return true;
    });
}

}  // namespace host
}  // namespace hostdir
