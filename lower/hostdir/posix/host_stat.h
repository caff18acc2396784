// What the volume reads of a host file: type, identity, size and times, and
// their Win32 forms.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>

#include "platform/types.h"

struct HostStat {
    mode_t mode;
    dev_t device;
    ino_t inode;
    uint64_t size;
    uint32_t links;
    uint64_t mount;  // the host's mount it lies on
    timespec access;
    timespec write;
    timespec change;  // of the inode: any write, rename, link or mode change
    timespec birth;  // the last write where the host keeps no birth time
};

// Reads a directory entry without following a symbolic link; an empty name
// reads the directory itself. False with the last error set.
bool StatAt(int directory, const char* name, HostStat* stat);
bool StatFd(int fd, HostStat* stat);

// Regular files and directories are the volume's; links and special files are not.
bool IsVolumeObject(const HostStat& stat);
// Opens `name` in `directory` without following a symbolic link and without
// entering another mount, on the way or at the end (EXDEV).
int OpenBeneath(int directory, const char* name, int flags, mode_t mode = 0);
// Read-only is the absence of every write permission bit.
bool IsReadOnly(const HostStat& stat);
// `twinned`: the entry has a twin in case (HostName::twinned); a file then
// is read-only too.
DWORD AttributesOf(const HostStat& stat, bool twinned = false);

FILETIME FileTimeOf(const timespec& time);
timespec TimespecOf(const FILETIME& time);
