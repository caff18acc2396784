// Names as Linux programs spell them through the mount.
#pragma once

#include <string>

#include "platform/utf.h"

// The longest volume path the filter takes, in UTF-16 units: its records
// hold 255, terminator included. The limit is on the whole path, so the
// longest name is one in the root, after its backslash.
constexpr size_t kLongestVolumePath = 254;
constexpr size_t kLongestNameInRoot = kLongestVolumePath - 1;

// The volume path of a mount path ("/a/b.txt" gives "\a\b.txt"). 0, or the
// errno that refuses a name the volume cannot hold as it is spelled:
// EILSEQ for bytes that are not UTF-8 (each would read as U+FFFD, so that
// two names would be one), EINVAL for a backslash (the volume's separator,
// which would split one name into a directory and a name), ENAMETOOLONG for
// a path longer than the filter takes, checked here so that every operation
// refuses it alike and nothing is made that cannot then be opened. FUSE gives no
// name (null) for a file unlinked while open: ESTALE.
int MountPathToVolumePath(const char* mountPath, WString* volumePath);
// The mount path of `name` in the directory `directory` ("/" or "/a").
std::string JoinMountPath(const std::string& directory, const std::string& name);
