#include <algorithm>
#include <cerrno>

#include "storage/volume_path.h"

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
    while (path.size() > 1 && path.back() == '\\') {
        path.pop_back();
    }
    return path;
}

int MountPathToVolumePath(const char* mountPath, WString* volumePath) {
    const std::string spelling(mountPath);
    if (spelling.find('\\') != std::string::npos) {
        return EINVAL;
    }
    // Only valid UTF-8 comes back from UTF-16 unchanged.
    if (ToUtf8(ToUtf16(spelling)) != spelling) {
        return EILSEQ;
    }
    *volumePath = ToVolumePath(spelling);
    return 0;
}

WString JoinVolumePath(const WString& directory, const WString& name) {
    WString path = directory;
    if (path.empty() || path.back() != '\\') {
        path += WCHAR('\\');
    }
    return path + name;
}

WString FoldVolumePath(const WString& path) {
    // ASCII, Latin-1, basic Greek and Cyrillic: the letters FAT's upcase
    // table folds that a device's names commonly use.
    WString folded = path;
    for (WCHAR& unit : folded) {
        if ((unit >= 'a' && unit <= 'z') || (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7) ||
            (unit >= 0x3B1 && unit <= 0x3C9 && unit != 0x3C2) || (unit >= 0x430 && unit <= 0x44F)) {
            unit = static_cast<WCHAR>(unit - 0x20);
        } else if (unit >= 0x450 && unit <= 0x45F) {
            unit = static_cast<WCHAR>(unit - 0x50);
        }
    }
    return folded;
}

bool IsTemporaryName(const WString& name) {
    if (name.size() < 4 || name.size() > 13 || name.compare(0, 3, WIDE("TMP")) != 0) {
        return false;
    }
    return std::all_of(name.begin() + 3, name.end(), [](WCHAR unit) { return unit >= '0' && unit <= '9'; });
}
