// The Win32 side of a host directory volume: the root, resolved names and
// the host's part of the records.
#pragma once

#include "lower/hostdir/host_directory_volume.h"
#include "platform/utf.h"

// The root's full path in the long-path form ("\\?\C:\..."), so that the
// host applies no name rewriting of its own to the checked components.
struct HostDirectoryVolume::Host {
    WString root;
};

// A volume name on the host: its full path, the root's when it has no
// component. Each directory on the way has been checked to be a directory
// and no reparse point (a link or junction could lead out of the tree).
// Kernel32 has no calls relative to a directory handle, so a directory
// swapped for a junction after that check is not caught for the calls on
// names; an open is checked again afterwards by the final path of its handle.
struct HostName {
    const HostDirectoryVolume::Host* host;  // the root it lies below
    WString path;
    bool root;

    bool IsRoot() const { return root; }
};

struct HostOpenFile {
    HANDLE file;
};

struct HostListing {
    HANDLE find;
    bool pending;            // `entry` is the next one to look at
    WIN32_FIND_DATAW entry;  // the last one the host gave
};

// Whether an open handle's file lies below the root, whatever led to it.
bool LiesBelowRoot(const HostDirectoryVolume::Host& host, HANDLE file);
