// Temporary names: "\TMP%u" from the low 32 bits of a counter, recognised
// as such, and a fresh file for every name, never an existing one.
#include <string>

#include "filter/temporary_files.h"
#include "tests/filter/filter_fixture.h"

namespace {

WString Formatted(ULONGLONG counter) {
    WCHAR name[kTempNameUnits];
    FormatTempName(counter, name);
    return name;
}

TEST(TemporaryName, IsTheLowHalfOfTheCounterInDecimal) {
    EXPECT_EQ(Formatted(5), W("\\TMP5"));
    EXPECT_EQ(Formatted((1ull << 32) + 5), W("\\TMP5"));
    EXPECT_EQ(Formatted(0), W("\\TMP0"));
    EXPECT_EQ(Formatted(0xFFFFFFFFu), W("\\TMP4294967295"));  // the longest: 14 units
    EXPECT_EQ(Formatted(1000000), W("\\TMP1000000"));
}

TEST(TemporaryName, EveryFormedNameIsRecognisedAndNoOtherName) {
    for (ULONGLONG counter : {0ull, 7ull, 1000000ull, 0xFFFFFFFFull, (1ull << 32) + 12}) {
        EXPECT_TRUE(IsTemporaryName(Formatted(counter).substr(1))) << counter;
    }
    for (const char* name : {"TMP", "tmp12", "TMP12a", "TMP12345678901", "\\TMP12", "XTMP1", "TMP 1"}) {
        EXPECT_FALSE(IsTemporaryName(W(name))) << name;
    }
}

using TemporaryFileTest = FilterTest;

// A counter that stands still, so that every attempt after the first forms
// the name of a file made before.
ULONGLONG StandingCounter() { return 41; }

TEST_F(TemporaryFileTest, ATakenNameIsNeverOpenedAnotherIsFormed) {
    const LowerHooks& lower = VolumeOf(filter_)->hooks;
    lower_.PutFile(W("\\TMP41"), Bytes("forty-one"));
    lower_.PutFile(W("\\TMP42"), Bytes("forty-two"), FILE_ATTRIBUTE_READONLY);
    WCHAR name[kTempNameUnits];
    HANDLE file = CreateTemporaryFile(lower, nullptr, name, StandingCounter);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    lower.CloseFile(reinterpret_cast<DWORD_PTR>(file));
    EXPECT_EQ(WString(name), W("\\TMP43"));
    EXPECT_EQ(lower_.Content(W("\\TMP41")), Bytes("forty-one"));
    EXPECT_EQ(lower_.Content(W("\\TMP42")), Bytes("forty-two"));
    EXPECT_EQ(lower_.Content(W("\\TMP43")), std::vector<BYTE>{});
}

TEST_F(TemporaryFileTest, ARootFullOfTakenNamesFailsWithFileExists) {
    const LowerHooks& lower = VolumeOf(filter_)->hooks;
    std::vector<WString> taken;
    for (int n = 41; n < 41 + 16; ++n) {
        taken.push_back(W(("\\TMP" + std::to_string(n)).c_str()));
        lower_.PutFile(taken.back(), Bytes("taken"));
    }
    WCHAR name[kTempNameUnits];
    EXPECT_EQ(CreateTemporaryFile(lower, nullptr, name, StandingCounter), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(TemporaryFiles(), taken);
    for (const WString& path : taken) {
        EXPECT_EQ(lower_.Content(path), Bytes("taken"));
    }
}

// Another close's temporary file may hold the name when it is created and be
// gone when it is asked about (two closes formed one name): the create said
// the name exists, so another is formed.
TEST_F(TemporaryFileTest, ANameTakenOnlyForAMomentIsPassedOver) {
    lower_.Inject(Fault{1, false, {LowerEntry::CreateFileW}, {}, ERROR_FILE_EXISTS});
    WCHAR name[kTempNameUnits];
    HANDLE file = CreateTemporaryFile(VolumeOf(filter_)->hooks, nullptr, name, StandingCounter);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    VolumeOf(filter_)->hooks.CloseFile(reinterpret_cast<DWORD_PTR>(file));
    EXPECT_EQ(WString(name), W("\\TMP42"));
}

TEST_F(TemporaryFileTest, ACreateRefusedForAnotherReasonFails) {
    lower_.Inject(Fault{1, true, {LowerEntry::CreateFileW}, {}, ERROR_DISK_FULL});
    WCHAR name[kTempNameUnits];
    EXPECT_EQ(CreateTemporaryFile(VolumeOf(filter_)->hooks, nullptr, name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

TEST_F(TemporaryFileTest, ReadOnlyTemporaryFilesAreDeleted) {
    lower_.PutFile(W("\\TMP77"), Bytes("x"), FILE_ATTRIBUTE_READONLY);
    SetLastError(ERROR_HANDLE_EOF);
    EXPECT_TRUE(DeleteTemporaryFile(VolumeOf(filter_)->hooks, WIDE("\\TMP77")));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);  // the caller's error stands
    EXPECT_FALSE(lower_.Exists(W("\\TMP77")));
}

}  // namespace
