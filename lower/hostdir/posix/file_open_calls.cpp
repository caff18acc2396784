// Opening and closing files on Linux: the five creation dispositions, the
// share modes and the read-only attribute, which the host does not enforce.
//
// An existing entry is first opened as a path only (O_PATH), which does
// nothing to it, and inspected; only a regular file of the volume is then
// opened for reading or writing, through that same descriptor, so that what
// was inspected is what is opened. Device nodes, FIFOs and sockets are never
// opened to act; a regular file with other names (hard links, which may lie
// outside the root) is not opened for writing. A directory asked for with
// FILE_FLAG_BACKUP_SEMANTICS is reopened likewise, for reading its entries
// only, which is all the host lets a directory be opened for and enough to
// set its times (lower/fat_rules/directory_handle.h).
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "lower/fat_rules/directory_handle.h"
#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/posix/host_errors.h"
#include "lower/hostdir/refuse.h"

namespace {

// The host descriptor of an open, what it is, and whether the open made it.
struct Opened {
    UniqueFd fd;
    HostStat stat{};
    bool created = false;
};

// Whether an existing file may be opened as asked; the last error says why not.
bool MayOpen(const HostName& name, const HostStat& stat, DWORD access, DWORD creation, DWORD flags) {
    // No read-only check: as on Win32 the attribute does not hold on a
    // directory, and a directory's times are its own (no hard links).
    if (S_ISDIR(stat.mode) && OpensDirectory(creation, flags) && BelongsToVolume(*name.root, stat)) {
        return true;
    }
    if (!S_ISREG(stat.mode) || !BelongsToVolume(*name.root, stat)) {
        return Refuse(ERROR_ACCESS_DENIED);
    }
    if (creation == CREATE_NEW) {
        return Refuse(ERROR_FILE_EXISTS);
    }
    bool changes = (access & GENERIC_WRITE) || creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
    // The read-only bit is checked from the mode (and a twin in case), not
    // left to the host, which lets root write anything.
    bool readOnly = (AttributesOf(stat, name.twinned) & FILE_ATTRIBUTE_READONLY) != 0;
    return !changes || (!readOnly && stat.links == 1) || Refuse(ERROR_ACCESS_DENIED);
}

// Opens the existing file behind an inspected path descriptor, through that
// descriptor: the same inode, whatever happened to the name meanwhile. A
// directory opens for reading whatever the access asked, which the entries
// keep to (file_io.cpp).
bool Reopen(int path, DWORD access, Opened* opened) {
    std::string self = "/proc/self/fd/" + std::to_string(path);
    int mode = S_ISDIR(opened->stat.mode) ? O_RDONLY | O_DIRECTORY : (access & GENERIC_WRITE) ? O_RDWR : O_RDONLY;
    opened->fd.Reset(open(self.c_str(), mode | O_CLOEXEC | O_NOCTTY));
    return opened->fd.valid() || FailWithErrno();
}

// Whether an open with this disposition may create its file.
bool MayCreate(DWORD creation) { return creation == CREATE_NEW || creation == CREATE_ALWAYS || creation == OPEN_ALWAYS; }

// Opens or creates the last component as the disposition says, never through
// a symbolic link nor into another mount. A file that appears or vanishes
// between the steps sends the loop round again.
bool OpenLeaf(const HostName& name, DWORD access, DWORD creation, DWORD flagsAndAttributes, Opened* opened) {
    const bool mayCreate = MayCreate(creation);
    mode_t permissions = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    int mode = (access & GENERIC_WRITE) ? O_RDWR : O_RDONLY;
    // A name resolved as absent is created first: a host that ignores case
    // and caches names (exFAT through FUSE) may still know a file deleted
    // under another spelling, and only an exclusive create makes it look.
    bool createFirst = mayCreate && !name.exists;
    if (!mayCreate && !name.exists) {
        // Just looked for: had the file appeared since, this open came first.
        return Refuse(ERROR_FILE_NOT_FOUND);
    }
    for (;;) {
        if (!createFirst && name.pinned.valid()) {
            // Held and inspected since the look-up.
            opened->stat = name.stat;
            return MayOpen(name, opened->stat, access, creation, flagsAndAttributes) &&
                   Reopen(name.pinned.get(), access, opened);
        }
        if (!createFirst) {
            UniqueFd path(OpenBeneath(name.directory->get(), name.leaf.c_str(), O_PATH));
            if (path.valid()) {
                return StatFd(path.get(), &opened->stat) &&
                       MayOpen(name, opened->stat, access, creation, flagsAndAttributes) &&
                       Reopen(path.get(), access, opened);
            }
            if (errno != ENOENT || !mayCreate) {
                return FailWithErrno();
            }
        }
        createFirst = false;
        opened->fd.Reset(OpenBeneath(name.directory->get(), name.leaf.c_str(), mode | O_CREAT | O_EXCL, permissions));
        if (opened->fd.valid()) {
            opened->created = true;
            return StatFd(opened->fd.get(), &opened->stat);
        }
        if (errno != EEXIST) {
            return FailWithErrno();
        }
    }
}

}  // namespace

namespace hostdir {
namespace host {

bool OpenFile(const HostName& name, DWORD access, DWORD shareMode, DWORD creation, DWORD flagsAndAttributes,
              HostOpenFile* file, bool* existed, bool* directory) {
    // Only an open that may create changes the directory.
    std::optional<FoldedIndex::Change> change;
    if (MayCreate(creation)) {
        change.emplace(name.root->index, name.within);
    }
    Opened opened;
    if (!OpenLeaf(name, access, creation, flagsAndAttributes, &opened)) {
        return false;
    }
    FileIdentity identity{opened.stat.device, opened.stat.inode};
    *directory = S_ISDIR(opened.stat.mode);
    // A directory's handle is recorded as one that neither reads nor writes:
    // it conflicts with no open, yet keeps the directory where it is.
    if (*directory) {
        access = 0;
        shareMode = 0;
    }
    // As on the device's FAT, no share mode lets an open file be deleted.
    if (!AcquireShare(identity, access, shareMode)) {
        return false;
    }
    bool truncate = !opened.created && (creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING);
    if (truncate && ftruncate(opened.fd.get(), 0) != 0) {
        FailWithErrno();
        ReleaseShare(identity, access, shareMode);
        return false;
    }
    if (opened.created) {
        name.root->index.Added(name.directory->get(), name.leaf);
    }
    file->fd = opened.fd.Release();
    file->identity = identity;
    file->access = access;
    file->shareMode = shareMode;
    file->pointerAfter = -1;
    file->writing = (access & GENERIC_WRITE) != 0 && name.root->groupFlushes ? &name.root->flushes : nullptr;
    if (file->writing != nullptr) {
        file->writing->WriterOpened();
    }
    *existed = !opened.created;
    return true;
}

bool CloseOpenFile(HostOpenFile* file) {
    ReleaseShare(file->identity, file->access, file->shareMode);
    if (file->writing != nullptr) {
        file->writing->WriterClosed();
    }
    // The descriptor is gone whatever close reports.
    return close(file->fd) == 0 || FailWithErrno();
}

}  // namespace host
}  // namespace hostdir
