/*
 * Converts host spellings to volume paths, and joins or splits those paths at their backslashes.
 */
#include "storage/volume_path.h"

#include <algorithm>

WString ToVolumePath(const std::string& hostSpelling) {
    WString path = ToUtf16(hostSpelling);
    for (WCHAR& unit : path) {
        if (unit == '/') {
            unit = '\\';
        }
    }
    if (path.empty() || path[0] != '\\') {
        path.insert(path.begin(), WCHAR('\\'));
    }
    // Trailing backslashes go, but the root keeps its one: "a/b/" becomes \a\b, and "/" stays \.
    while (path.size() > 1 && path.back() == '\\') {
        path.pop_back();
    }
    return path;
}

WString JoinVolumePath(const WString& directory, const WString& name) {
    WString path = directory;
    if (path.empty() || path.back() != '\\') {
        path += WCHAR('\\');
    }
    return path + name;
}

// The max keeps a top-level name's parent as the root: for \b, rfind gives 0, which is raised to
// 1.
WString ParentOfVolumePath(const WString& path) { return path.substr(0, std::max<size_t>(path.rfind('\\'), 1)); }

WString LeafOfVolumePath(const WString& path) { return path.substr(path.rfind('\\') + 1); }
