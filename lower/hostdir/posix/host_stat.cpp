/*
 * Reads host file stats through statx into HostStat, opens names beneath a directory without
 * following links or leaving its mount, and converts host times and modes to their Win32 forms and
 * back. OpenBeneath asks openat2 to enforce those limits; where the kernel lacks it (ENOSYS), a
 * one-component openat is checked afterwards against its parent's device and mount. Stat reads
 * never follow a link, so a link reports itself and IsVolumeObject rejects it.
 */
#include "lower/hostdir/posix/host_stat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lower/hostdir/posix/host_errors.h"
#include "platform/unique_fd.h"

namespace {

// FILETIME counts 100 ns ticks from 1601; host times count from 1970.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr int64_t kTicksPerSecond = 10000000;

timespec TimespecOfStatx(const statx_timestamp& time) {
    timespec converted{};
    converted.tv_sec = time.tv_sec;
    converted.tv_nsec = time.tv_nsec;
    return converted;
}

bool StatxAt(int directory, const char* name, int flags, HostStat* stat) {
    struct statx host {};
    // AT_SYMLINK_NOFOLLOW is added to every caller's flags, so a link is described rather than its
    // target.
    if (statx(directory, name, flags | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID, &host) !=
        0) {
        return FailWithErrno();
    }
    stat->mode = host.stx_mode;
    stat->device = makedev(host.stx_dev_major, host.stx_dev_minor);
    stat->inode = host.stx_ino;
    stat->size = host.stx_size;
    stat->links = host.stx_nlink;
    stat->mount = host.stx_mnt_id;
    stat->access = TimespecOfStatx(host.stx_atime);
    stat->write = TimespecOfStatx(host.stx_mtime);
    stat->change = TimespecOfStatx(host.stx_ctime);
    stat->birth = (host.stx_mask & STATX_BTIME) ? TimespecOfStatx(host.stx_btime) : stat->write;
    return true;
}

// Kernels before 5.6, and user-mode emulators such as qemu-arm, have no
// openat2. Every name opened here is one component the volume has checked
// (or "." for `directory` itself), so openat with O_NOFOLLOW stays beneath
// `directory`; what the resolve flags refused is refused on the opened
// descriptor: a link (O_PATH opens the link itself) and an object on
// another mount.
int OpenBeneathWithoutOpenat2(int directory, const char* name, int flags, mode_t mode) {
    // Only a single component reaches openat, so O_NOFOLLOW covers the whole path; "." is let
    // through to reopen the directory itself.
    if (name[0] == 0 || std::strchr(name, '/') != nullptr || std::strcmp(name, "..") == 0) {
        errno = EACCES;
        return -1;
    }
    UniqueFd opened(openat(directory, name, flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!opened.valid()) {
        return -1;
    }
    HostStat parent;
    HostStat stat;
    // Both stats are read after the open, so the checks below describe the object actually opened.
    if (!StatFd(directory, &parent) || !StatFd(opened.get(), &stat)) {
        return -1;
    }
    if (S_ISLNK(stat.mode)) {
        errno = ELOOP;
        return -1;
    }
    // Device is compared along with mount because a host that reports no mount id would otherwise
    // pass every object.
    if (stat.device != parent.device || stat.mount != parent.mount) {
        errno = EXDEV;
        return -1;
    }
    return opened.Release();
}

}  // namespace

bool StatAt(int directory, const char* name, HostStat* stat) {
    return StatxAt(directory, name, name[0] == 0 ? AT_EMPTY_PATH : 0, stat);
}

bool StatFd(int fd, HostStat* stat) { return StatxAt(fd, "", AT_EMPTY_PATH, stat); }

bool IsVolumeObject(const HostStat& stat) { return S_ISREG(stat.mode) || S_ISDIR(stat.mode); }

int OpenBeneath(int directory, const char* name, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    // openat2 rejects a nonzero mode unless the open can create.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const int opened = static_cast<int>(syscall(SYS_openat2, directory, name, &how, sizeof(how)));
    // Only ENOSYS falls back; errors such as EXDEV or ELOOP raised by the resolve flags are
    // returned unchanged.
    return opened >= 0 || errno != ENOSYS ? opened : OpenBeneathWithoutOpenat2(directory, name, flags, mode);
}

bool IsReadOnly(const HostStat& stat) { return (stat.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

DWORD AttributesOf(const HostStat& stat, bool twinned) {
    DWORD attributes = S_ISDIR(stat.mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // A regular file that has a case twin is reported read-only even when its mode is writable.
    if (IsReadOnly(stat) || (twinned && S_ISREG(stat.mode))) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    return attributes;
}

FILETIME FileTimeOf(const timespec& time) {
    // Example: tv_sec 0 with tv_nsec 250 gives 11644473600 * 10000000 + 2 = 116444736000000002
    // ticks; a time before 1601 is clamped to 0.
    int64_t ticks = (static_cast<int64_t>(time.tv_sec) + kSecondsFrom1601To1970) * kTicksPerSecond + time.tv_nsec / 100;
    uint64_t unsignedTicks = ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(unsignedTicks), static_cast<DWORD>(unsignedTicks >> 32)};
}

timespec TimespecOf(const FILETIME& time) {
    uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    timespec converted{};
    // The nanoseconds come back as a multiple of 100, since FileTimeOf dropped anything finer.
    converted.tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970);
    converted.tv_nsec = static_cast<long>(ticks % kTicksPerSecond) * 100;
    return converted;
}
