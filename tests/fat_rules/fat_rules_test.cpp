// The FAT rules both lower volumes follow: names, patterns and the file
// pointer's arithmetic. Share modes are tested through both volumes
// (tests/volumes).
#include <gtest/gtest.h>

#include "lower/fat_rules/file_pointer.h"
#include "lower/fat_rules/name_matching.h"
#include "lower/fat_rules/volume_name.h"

namespace {

// Narrow test text is converted to UTF-16, so the UTF-8 byte escapes in the tables stand for the
// characters they encode.
WString W(const char* text) { return ToUtf16(text); }

// Each accepted name must split with error 0 into the listed components. The root gives none, a
// trailing backslash adds none, and a forward slash after the leading backslash also separates
// components.
TEST(VolumeNameTest, AcceptedNamesSplitIntoTheComponentsTheVolumeKeeps) {
    struct Case {
        const char* name;
        std::vector<const char*> components;
    } cases[] = {
        {"\\", {}},
        {"\\a.txt", {"a.txt"}},
        {"\\dir\\b.txt", {"dir", "b.txt"}},
        {"\\dir/b.txt", {"dir", "b.txt"}},
        {"\\dir\\", {"dir"}},
        {"\\.hidden", {".hidden"}},
        {"\\a..b", {"a..b"}},
        {"\\ leading space", {" leading space"}},
        {"\\CONSOLE.txt", {"CONSOLE.txt"}},
        {"\\COM10", {"COM10"}},
        {"\\TMP4294967295", {"TMP4294967295"}},
        {"\\caf\xC3\xA9\\\xF0\x9F\x98\x80", {"caf\xC3\xA9", "\xF0\x9F\x98\x80"}},
        // Win32 drops trailing dots and spaces, in every component.
        {"\\a.", {"a"}},
        {"\\a . .", {"a"}},
        {"\\dir.\\b ", {"dir", "b"}},
        {"\\a.txt...", {"a.txt"}},
    };
    for (const Case& c : cases) {
        std::vector<WString> components;
        // ASSERT ends the test at the first name that is refused, before its components are
        // compared.
        ASSERT_EQ(SplitVolumeName(W(c.name).c_str(), NameUse::kEntry, &components), 0u) << c.name;
        std::vector<WString> expected;
        for (const char* component : c.components) {
            expected.push_back(W(component));
        }
        EXPECT_EQ(components, expected) << c.name;
    }
}

// Each refused name must return its error, and the components vector must be left empty. Wildcards
// are allowed only in a pattern's last component, and a file name may not end in a backslash.
TEST(VolumeNameTest, RefusedNames) {
    struct Case {
        const char* name;
        NameUse use;
        DWORD error;
    } cases[] = {
        {"", NameUse::kEntry, ERROR_INVALID_NAME},
        {"relative", NameUse::kEntry, ERROR_INVALID_NAME},
        {"/slash", NameUse::kEntry, ERROR_INVALID_NAME},
        {"\\a\\\\b", NameUse::kEntry, ERROR_INVALID_NAME},
        {"\\.", NameUse::kEntry, ERROR_INVALID_NAME},
        {"\\...", NameUse::kEntry, ERROR_INVALID_NAME},
        {"\\. .", NameUse::kEntry, ERROR_INVALID_NAME},
        {"\\dir\\..\\file", NameUse::kEntry, ERROR_INVALID_NAME},
        {"\\a:b", NameUse::kEntry, ERROR_INVALID_NAME},
        {"\\a*", NameUse::kEntry, ERROR_INVALID_NAME},
        {"\\CON", NameUse::kEntry, ERROR_INVALID_NAME},
        {"\\con.txt", NameUse::kEntry, ERROR_INVALID_NAME},
        {"\\dir\\nul.", NameUse::kEntry, ERROR_INVALID_NAME},
        {"\\AUX .log", NameUse::kEntry, ERROR_INVALID_NAME},
        {"\\lpt1\\x", NameUse::kEntry, ERROR_INVALID_NAME},
        {"\\file\\", NameUse::kFile, ERROR_INVALID_NAME},
        {"\\d*r\\x", NameUse::kPattern, ERROR_INVALID_NAME},
        {"\\dir\\*.txt", NameUse::kFile, ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        std::vector<WString> components;
        EXPECT_EQ(SplitVolumeName(W(c.name).c_str(), c.use, &components), c.error) << c.name;
        EXPECT_TRUE(components.empty()) << c.name;
    }
}

// 255 units is the longest single component, and the whole name is capped at kMaxVolumeNameUnits.
TEST(VolumeNameTest, LengthLimitsAreThoseOfFat) {
    std::vector<WString> components;
    EXPECT_EQ(SplitVolumeName((W("\\") + WString(255, u'a')).c_str(), NameUse::kEntry, &components), 0u);
    EXPECT_EQ(SplitVolumeName((W("\\") + WString(256, u'a')).c_str(), NameUse::kEntry, &components),
              ERROR_FILENAME_EXCED_RANGE);
    // The sizes make the whole name exactly kMaxVolumeNameUnits units long: 1 + 200 + 1 +
    // (kMaxVolumeNameUnits - 202).
    WString longest = W("\\") + WString(200, u'a') + W("\\") + WString(kMaxVolumeNameUnits - 202, u'b');
    EXPECT_EQ(SplitVolumeName(longest.c_str(), NameUse::kEntry, &components), 0u);
    // One unit past the cap is refused with ERROR_FILENAME_EXCED_RANGE, not ERROR_INVALID_NAME.
    EXPECT_EQ(SplitVolumeName((longest + W("b")).c_str(), NameUse::kEntry, &components), ERROR_FILENAME_EXCED_RANGE);
}

TEST(VolumeNameTest, APatternsLastComponentKeepsItsWildcardsAndTrailingDots) {
    std::vector<WString> components;
    ASSERT_EQ(SplitVolumeName(W("\\dir.\\*.t?t").c_str(), NameUse::kPattern, &components), 0u);
    EXPECT_EQ(components, (std::vector<WString>{W("dir"), W("*.t?t")}));
    ASSERT_EQ(SplitVolumeName(W("\\*.").c_str(), NameUse::kPattern, &components), 0u);
    EXPECT_EQ(components, std::vector<WString>{W("*.")});
    // Without a wildcard, a pattern's trailing dot is still dropped, unlike \*. above, which keeps
    // its dot.
    ASSERT_EQ(SplitVolumeName(W("\\name.").c_str(), NameUse::kPattern, &components), 0u);
    EXPECT_EQ(components, std::vector<WString>{W("name")});
}

TEST(VolumeNameTest, OnlyNamesTheVolumeSpellsAsTheyAreAreVolumeComponents) {
    EXPECT_TRUE(IsVolumeComponent(W("a.txt")));
    EXPECT_TRUE(IsVolumeComponent(W(".hidden")));
    // The volume would change or refuse each of these spellings: a trailing dot or space, a colon,
    // a backslash, a reserved device name, a dot-dot, or a wildcard.
    for (const char* host : {"trailing.", "trailing ", "colon:", "back\\slash", "nul", "..", "*"}) {
        EXPECT_FALSE(IsVolumeComponent(W(host))) << host;
    }
}

// Matching follows Win32: *.* also matches names with no dot, and *. matches only those. Case is
// ignored, for non-ASCII letters as well.
TEST(NameMatchingTest, PatternsMatchAsWin32DoesWithoutRegardToCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*", "anything", true},
        {"*.*", "no-dot", true},
        {"*.*", "a.b.c", true},
        {"n*.*", "noext", true},
        {"n*.*", "other", false},
        {"*.", "noext", true},
        {"*.", "a.txt", false},
        {"*.txt", "a.txt", true},
        {"*.txt", "A.TXT", true},
        {"*.txt", "a.txt.bak", false},
        {"?.???", "a.txt", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*b*", "abc", true},
        {"*b*", "acd", false},
        {"*e", "readme", true},
        {"TMP*", "tmp123", true},
        {"exact.name", "Exact.Name", true},
        {"exact.name", "exact.names", false},
        {"*a*a*a", "aaaa", true},
        {"caf\xC3\x89*", "caf\xC3\xA9.txt", true},
        {"\xD0\x9F*", "\xD0\xBF\xD1\x80\xD0\xB8", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesPattern(W(c.pattern), W(c.name)), c.matches) << c.pattern << " ~ " << c.name;
    }
}

// Lower- and upper-case Latin, Greek and Cyrillic letters must fold to one name.
TEST(NameMatchingTest, FoldingCoversTheLettersTheDevicesFatFolds) {
    EXPECT_EQ(FoldName(W("abc\xC3\xA9\xCE\xB1\xD0\xB0\xD1\x91")), FoldName(W("ABC\xC3\x89\xCE\x91\xD0\x90\xD0\x81")));
    EXPECT_NE(FoldName(W("\xC3\xB7")), FoldName(W("\xC3\x97")));  // division and multiplication signs stay apart
}

TEST(FilePointerTest, MovesByTheThreeMethodsWithAndWithoutAHighPart) {
    const LONG zero = 0, one = 1, minusOne = -1;
    // high is null where the call passes no high part, and then distance alone is the move.
    // Otherwise distance supplies the low 32 bits of a 64-bit move.
    struct Case {
        LONG distance;
        const LONG* high;
        DWORD method;
        int64_t current, size;
        DWORD error;
        int64_t position;
    } cases[] = {
        {10, nullptr, FILE_BEGIN, 5, 100, 0, 10},
        {-3, nullptr, FILE_CURRENT, 5, 100, 0, 2},
        {-6, nullptr, FILE_CURRENT, 5, 100, ERROR_NEGATIVE_SEEK, 0},
        {-1, nullptr, FILE_END, 5, 100, 0, 99},
        {0, &one, FILE_BEGIN, 0, 0, 0, int64_t{1} << 32},
        {-1, &zero, FILE_BEGIN, 0, 0, 0, 0xFFFFFFFF},  // a low part past 2^31 is no negative move with a high part
        {-1, &minusOne, FILE_END, 0, 10, 0, 9},
        {-1, nullptr, FILE_BEGIN, 0, 0, ERROR_NEGATIVE_SEEK, 0},
        {0x7FFFFFFF, nullptr, FILE_END, 0, 0xF0000000, ERROR_INVALID_PARAMETER, 0},  // past 32 bits, no high part
        {0, nullptr, 3, 0, 0, ERROR_INVALID_PARAMETER, 0},
    };
    // For example, -6 from FILE_CURRENT at 5 would land on -1, so it is refused with
    // ERROR_NEGATIVE_SEEK. -1 with a high part of -1 from FILE_END of 10 is the 64-bit move -1,
    // which gives 9.
    for (const Case& c : cases) {
        int64_t position = 0;
        EXPECT_EQ(NewFilePointer(c.distance, c.high, c.method, c.current, c.size, &position), c.error)
            << c.distance << " by " << c.method;
        // The position is compared only when no error is expected, since a refused move leaves
        // nothing to check.
        if (c.error == 0) {
            EXPECT_EQ(position, c.position) << c.distance << " by " << c.method;
        }
    }
}

}  // namespace
