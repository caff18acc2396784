// The -o options of a mount, as mount(8) and mount.fuse3 pass them: lists
// separated by commas. The options of a FAT card's mount (uid=, gid=,
// umask=, fmask=, dmask=, showexec) set the owner and modes every file shows,
// as vfat's do; every other option is FUSE's own (ro, allow_other, noatime,
// ...) and goes to it as it is.
#pragma once

#include <string>
#include <vector>

#include "storage/fuse/serve_mount.h"

// Applies the lists to *options. Returns an empty string, or the first
// option refused and why (a value that is not a number, a mask above 0777,
// a value given to showexec). Masks not given keep *options' own, which
// are 0777 less the process's umask.
std::string ApplyMountOptions(const std::vector<std::string>& lists, MountOptions* options);
