// Opening and closing files on Linux: the five creation dispositions, the
// share modes and the read-only attribute, which the host does not enforce.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/posix/host_errors.h"
#include "lower/hostdir/refuse.h"

namespace {

// The host descriptor of an open, whether it made the file.
struct Opened {
    UniqueFd fd;
    bool created = false;
};

// Opens or creates the last component as the disposition says, never through
// a symbolic link. A file that appears or vanishes between the two opens
// sends the loop round again.
bool OpenLeaf(const HostName& name, DWORD access, DWORD creation, DWORD attributes, Opened* opened) {
    int mode = (access & GENERIC_WRITE) ? O_RDWR : O_RDONLY;
    // O_NONBLOCK keeps a FIFO put in the file's place from blocking the open; it is refused below.
    int flags = mode | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    bool mayCreate = creation == CREATE_NEW || creation == CREATE_ALWAYS || creation == OPEN_ALWAYS;
    mode_t permissions = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    for (;;) {
        if (mayCreate) {
            opened->fd.Reset(openat(name.directory.get(), name.leaf.c_str(), flags | O_CREAT | O_EXCL, permissions));
            if (opened->fd.valid()) {
                opened->created = true;
                return true;
            }
            if (errno != EEXIST) {
                return FailWithErrno();
            }
            if (creation == CREATE_NEW) {
                return Refuse(ERROR_FILE_EXISTS);
            }
        }
        opened->fd.Reset(openat(name.directory.get(), name.leaf.c_str(), flags));
        if (opened->fd.valid()) {
            return true;
        }
        if (errno != ENOENT || !mayCreate) {
            return FailWithErrno();
        }
    }
}

}  // namespace

namespace hostdir {
namespace host {

bool OpenFile(const HostName& name, DWORD access, DWORD shareMode, DWORD creation, DWORD attributes,
              HostOpenFile* file, bool* existed) {
    Opened opened;
    if (!OpenLeaf(name, access, creation, attributes, &opened)) {
        return false;
    }
    HostStat stat;
    if (!StatFd(opened.fd.get(), &stat)) {
        return false;
    }
    if (!S_ISREG(stat.mode)) {
        return Refuse(ERROR_ACCESS_DENIED);
    }
    bool truncate = !opened.created && (creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING);
    // Checked from the mode bits, not left to the host, which lets root write anything.
    if (!opened.created && IsReadOnly(stat) && ((access & GENERIC_WRITE) || truncate)) {
        return Refuse(ERROR_ACCESS_DENIED);
    }
    FileIdentity identity{stat.device, stat.inode};
    // As on the device's FAT, no share mode lets an open file be deleted.
    if (!AcquireShare(identity, access, shareMode)) {
        return false;
    }
    if (truncate && ftruncate(opened.fd.get(), 0) != 0) {
        FailWithErrno();
        ReleaseShare(identity, access, shareMode);
        return false;
    }
    if (opened.created) {
        name.root->index.Added(name.directory.get(), name.leaf);
    }
    file->fd = opened.fd.Release();
    file->identity = identity;
    file->access = access;
    file->shareMode = shareMode;
    *existed = !opened.created;
    return true;
}

bool CloseOpenFile(HostOpenFile* file) {
    ReleaseShare(file->identity, file->access, file->shareMode);
    // The descriptor is gone whatever close reports.
    return close(file->fd) == 0 || FailWithErrno();
}

}  // namespace host
}  // namespace hostdir
