/*
 * Splits a volume name at its separators and checks each component as FAT on Win32 would keep it.
 * Lengths are checked first, then trailing dots and spaces are dropped unless a pattern's last
 * component holds wildcards, then each component is tested for forbidden units, unpaired
 * surrogates and device names. On any refusal the component list is left empty.
 */
#include "lower/fat_rules/volume_name.h"

namespace {

bool IsSeparator(WCHAR unit) { return unit == u'\\' || unit == u'/'; }

bool IsHighSurrogate(WCHAR unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(WCHAR unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool IsForbiddenUnit(WCHAR unit) {
    switch (unit) {
    case u'<': case u'>': case u':': case u'"': case u'|': case u'\\': case u'/':
        return true;
    default:
        return unit < 0x20;
    }
}

WCHAR AsciiUpper(WCHAR unit) { return unit >= u'a' && unit <= u'z' ? static_cast<WCHAR>(unit - 0x20) : unit; }

// Both must end together: "con" matches "CON", but "cons" and "co" do not.
bool EqualsUpper(const WCHAR* text, size_t units, const char* upper) {
    size_t i = 0;
    for (; i < units && upper[i] != 0; ++i) {
        if (AsciiUpper(text[i]) != static_cast<WCHAR>(upper[i])) {
            return false;
        }
    }
    return i == units && upper[i] == 0;
}

// Win32 reaches a device through these names whatever extension follows and
// whatever spaces precede the extension.
bool IsDeviceName(const WString& component) {
    // "nul .txt" stops at the dot, loses the space and leaves "nul", a device.
    size_t base = component.find(u'.');
    if (base == WString::npos) {
        base = component.size();
    }
    while (base > 0 && component[base - 1] == u' ') {
        --base;
    }
    const WCHAR* text = component.data();
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* device : kDevices) {
        if (EqualsUpper(text, base, device)) {
            return true;
        }
    }
    // "COM1" to "COM9" and the superscript forms match; "COM0" and "COM10" do not.
    if (base == 4 && (EqualsUpper(text, 3, "COM") || EqualsUpper(text, 3, "LPT"))) {
        WCHAR digit = text[3];
        // Win32 takes the superscript digits one to three as port numbers too.
        return (digit >= u'1' && digit <= u'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    return false;
}

// Drops the trailing dots and spaces Win32 drops; a pattern with wildcards
// keeps them, for they mean something there.
void DropTrailingDotsAndSpaces(WString* component) {
    // "a. ." keeps one unit and becomes "a"; a component of dots and spaces only becomes empty.
    size_t kept = component->find_last_not_of(WIDE(". "));
    component->resize(kept == WString::npos ? 0 : kept + 1);
}

// Checks one component as the volume keeps it; wildcards only where allowed.
DWORD CheckComponent(const WString& component, bool wildcards) {
    if (component.size() > kMaxComponentUnits) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    // An empty component here is one that was empty between separators or that dropping emptied.
    if (component.empty() || component.find_first_not_of(WIDE(". ")) == WString::npos) {
        return ERROR_INVALID_NAME;
    }
    for (size_t i = 0; i < component.size(); ++i) {
        WCHAR unit = component[i];
        // A high surrogate followed by a low one is one character and passes as a pair.
        if (IsHighSurrogate(unit) && i + 1 < component.size() && IsLowSurrogate(component[i + 1])) {
            ++i;
            continue;
        }
        bool wildcard = unit == u'*' || unit == u'?';
        if (IsForbiddenUnit(unit) || IsHighSurrogate(unit) || IsLowSurrogate(unit) || (wildcard && !wildcards)) {
            return ERROR_INVALID_NAME;
        }
    }
    return IsDeviceName(component) ? ERROR_INVALID_NAME : 0;
}

}  // namespace

DWORD SplitVolumeName(const WCHAR* name, NameUse use, std::vector<WString>* components) {
    components->clear();
    if (name == nullptr || name[0] != u'\\') {
        return ERROR_INVALID_NAME;
    }
    size_t length = 0;
    while (name[length] != 0) {
        // Counting stops as soon as the length passes 259 units, without scanning the rest.
        if (++length > kMaxVolumeNameUnits) {
            return ERROR_FILENAME_EXCED_RANGE;
        }
    }
    // "\" alone is length 1 and passes, naming the root.
    if (use == NameUse::kFile && length > 1 && IsSeparator(name[length - 1])) {
        return ERROR_INVALID_NAME;
    }
    size_t start = 1;
    while (start < length) {
        size_t end = start;
        while (end < length && !IsSeparator(name[end])) {
            ++end;
        }
        // "\dir\" gives only "dir", because start then equals length; "\a\\b" gives "a", "" and
        // "b", and the empty one is refused below.
        components->emplace_back(name + start, end - start);
        // One trailing separator is allowed; anything after it starts a component.
        start = end + 1;
    }
    for (size_t i = 0; i < components->size(); ++i) {
        WString& component = (*components)[i];
        // Only a search's last component may keep wildcards; a wildcard in an earlier one fails
        // CheckComponent.
        bool pattern = use == NameUse::kPattern && i + 1 == components->size();
        // Measured before dots and spaces are dropped, so 256 units refuse even if dropping would
        // shorten them.
        if (component.size() > kMaxComponentUnits) {
            components->clear();
            return ERROR_FILENAME_EXCED_RANGE;
        }
        if (!(pattern && HasWildcards(component))) {
            DropTrailingDotsAndSpaces(&component);
        }
        if (DWORD error = CheckComponent(component, pattern)) {
            components->clear();
            return error;
        }
    }
    return 0;
}

bool IsVolumeComponent(const WString& component) {
    WString kept(component);
    DropTrailingDotsAndSpaces(&kept);
    // A name that dropping would change, such as "a.", is refused, since the volume would reach
    // "a" instead.
    return kept == component && CheckComponent(component, false) == 0;
}

bool HasWildcards(const WString& component) { return component.find_first_of(WIDE("*?")) != WString::npos; }
