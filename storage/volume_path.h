// Names on the volume are UTF-16 paths from its root, beginning with a
// backslash. Hosts spell them with either slash, with or without the leading
// one: "a/b.txt", "/a/b.txt" and "\a\b.txt" all name \a\b.txt. Nothing is
// resolved here: ".." and the like reach the lower layer, which refuses them.
#pragma once

#include <string>

#include "filter/packed/temporary_name.h"  // IsTemporaryName, for the users of volume paths
#include "platform/utf.h"

WString ToVolumePath(const std::string& hostSpelling);

// A name as a Linux program spells it through the mount ("/a/b.txt"). 0, or
// the errno that refuses a name the volume cannot hold as it is spelled:
// EILSEQ for bytes that are not UTF-8 (each would read as U+FFFD, so that
// two names would be one), EINVAL for a backslash (the volume's separator,
// which would split one name into a directory and a name).
int MountPathToVolumePath(const char* mountPath, WString* volumePath);

// "\a" and "b" give "\a\b"; the root "\" and "b" give "\b".
WString JoinVolumePath(const WString& directory, const WString& name);
