// Names on the volume are UTF-16 paths from its root, beginning with a
// backslash. Hosts spell them with either slash, with or without the leading
// one: "a/b.txt", "/a/b.txt" and "\a\b.txt" all name \a\b.txt. Nothing is
// resolved here: ".." and the like reach the lower layer, which refuses them.
#pragma once

#include <string>

#include "filter/packed/temporary_name.h"  // IsTemporaryName, for the users of volume paths
#include "platform/utf.h"

WString ToVolumePath(const std::string& hostSpelling);

// "\a" and "b" give "\a\b"; the root "\" and "b" give "\b".
WString JoinVolumePath(const WString& directory, const WString& name);
// Its inverses: "\a\b" gives "\a" and "b"; "\b" gives the root "\" and "b".
WString ParentOfVolumePath(const WString& path);
WString LeafOfVolumePath(const WString& path);
