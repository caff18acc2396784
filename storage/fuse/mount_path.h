// Names as Linux programs spell them through the mount.
#pragma once

#include <string>

#include "platform/utf.h"

// The volume path of a mount path ("/a/b.txt" gives "\a\b.txt"). 0, or the
// errno that refuses a name the volume cannot hold as it is spelled:
// EILSEQ for bytes that are not UTF-8 (each would read as U+FFFD, so that
// two names would be one), EINVAL for a backslash (the volume's separator,
// which would split one name into a directory and a name). FUSE gives no
// name (null) for a file unlinked while open: ESTALE.
int MountPathToVolumePath(const char* mountPath, WString* volumePath);
// The mount path of `name` in the directory `directory` ("/" or "/a").
std::string JoinMountPath(const std::string& directory, const std::string& name);
