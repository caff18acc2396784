// Serves a FUSE mount of a volume until it is unmounted (fusermount3 -u) or
// the process is interrupted (Ctrl-C, SIGTERM). Every file still open is
// closed through the filter before this returns, so no working copy is left.
#pragma once

#include <string>
#include <vector>

#include "storage/filtered_volume.h"
#include "storage/fuse/stat_mapping.h"

struct MountOptions {
    std::string mountpoint;
    MountOwnership ownership = OwnershipOfProcess();
    std::vector<std::string> fuseOptions;  // FUSE's own -o options (ro, allow_other, ...), as given
    bool foreground = false;  // stay attached to the terminal
    bool debug = false;       // FUSE's own trace of every request, on stderr
};

// The process's exit status: 0 after a clean unmount.
int ServeMount(FilteredVolume& volume, const MountOptions& options);
