// Names compared as FAT compares them: without regard to case, and search
// patterns with Win32's meaning.
#pragma once

#include "platform/utf.h"

// The form in which two names are one file's: the letters the device's FAT
// folds (ASCII, Latin-1, Greek and Cyrillic) in upper case.
WString FoldName(const WString& name);

// Whether a name matches the last component of a search pattern, without
// regard to case: * stands for any run of units, ? for any one unit; a
// pattern ending in ".*" also matches the names without a dot by what comes
// before it ("*.*" matches every name, "n*.*" matches "noext"), and one
// ending in a dot matches the names without a dot by what comes before the
// dots ("*." lists the names without an extension).
bool MatchesPattern(const WString& pattern, const WString& name);
