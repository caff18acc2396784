// Names on the volume are UTF-16 paths from its root, beginning with a
// backslash. Hosts spell them with either slash, with or without the leading
// one: "a/b.txt", "/a/b.txt" and "\a\b.txt" all name \a\b.txt. Nothing is
// resolved here: ".." and the like reach the lower layer, which refuses them.
#pragma once

#include <string>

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

// The form in which the volume compares names: letters folded to upper case
// as FAT folds them, so that two spellings of one file give one key.
WString FoldVolumePath(const WString& path);

// True for a name of the form the filter gives the temporary files it keeps
// in the volume root, its working copies and new copies: "TMP" and 1 to 10
// decimal digits, without the leading backslash.
bool IsTemporaryName(const WString& name);
