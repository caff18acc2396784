/*
 * Folds names to upper case over the letter ranges FAT folds and matches folded names against
 * patterns, giving a dotless name a second try against the pattern with its trailing ".*" or dots
 * removed.
 */
#include "lower/fat_rules/name_matching.h"

namespace {

WCHAR FoldUnit(WCHAR unit) {
    bool lowerAscii = unit >= u'a' && unit <= u'z';
    // Latin-1 letters move down 0x20 as ASCII does, 0xE9 to 0xC9, except 0xF7; Greek skips final
    // sigma 0x3C2.
    bool lowerLatin1 = unit >= 0xE0 && unit <= 0xFE && unit != 0xF7;
    bool lowerGreek = unit >= 0x3B1 && unit <= 0x3C9 && unit != 0x3C2;
    bool lowerCyrillic = unit >= 0x430 && unit <= 0x44F;
    if (lowerAscii || lowerLatin1 || lowerGreek || lowerCyrillic) {
        return static_cast<WCHAR>(unit - 0x20);
    }
    // These Cyrillic letters sit 0x50 above their capitals: 0x451 becomes 0x401.
    if (unit >= 0x450 && unit <= 0x45F) {
        return static_cast<WCHAR>(unit - 0x50);
    }
    return unit;
}

// Both folded. Greedy, returning to the last star on a mismatch: enough for
// names of 255 units.
bool Match(const WString& pattern, const WString& name) {
    // Pattern "A*C" on "ABC": the star records resume 1, 'C' fails on 'B', so n moves to 2 and 'C'
    // matches.
    size_t p = 0;
    size_t n = 0;
    size_t star = WString::npos;
    size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star != WString::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace

WString FoldName(const WString& name) {
    WString folded(name);
    for (WCHAR& unit : folded) {
        unit = FoldUnit(unit);
    }
    return folded;
}

bool MatchesPattern(const WString& pattern, const WString& name) {
    WString foldedPattern = FoldName(pattern);
    WString foldedName = FoldName(name);
    if (Match(foldedPattern, foldedName)) {
        return true;
    }
    // The relaxed forms below serve only dotless names.
    if (foldedName.find(u'.') != WString::npos) {
        return false;
    }
    static const WString kAnyExtension = WIDE(".*");
    if (foldedPattern.size() >= 2 && foldedPattern.compare(foldedPattern.size() - 2, 2, kAnyExtension) == 0) {
        return Match(foldedPattern.substr(0, foldedPattern.size() - 2), foldedName);
    }
    // "*." trims to "*", which then matches any dotless name.
    size_t beforeDots = foldedPattern.find_last_not_of(u'.');
    if (beforeDots + 1 < foldedPattern.size()) {
        return Match(foldedPattern.substr(0, beforeDots + 1), foldedName);
    }
    return false;
}
