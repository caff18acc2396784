// A backing directory on a host that keeps case (ext4) may hold entries that
// differ only in case, which the volume, ignoring case, cannot tell apart:
// every call on one name reaches one entry, the one of exactly that
// spelling; a name that matches several entries only without regard to case
// is refused, by every call alike.
#include "tests/hostdir/hostdir_fixture.h"
#include "platform/last_error.h"

namespace {

class CaseSensitiveHostTest : public HostDirTest {
protected:
    CaseSensitiveHostTest() {
        WriteHost("root/FOO", "F");
        WriteHost("root/foo", std::string(81, 'f'));
        fs::create_directories(root_ / "Dir");
        fs::create_directories(root_ / "DIR");
        WriteHost("root/Dir/inner", "inner");
    }

    // The size a search for the name reports, or its error as a negative number.
    long long SearchedSize(const char* name) {
        WIN32_FIND_DATAW data;
        HANDLE search = lower().FindFirstFileW(V(), process_, W(name).c_str(), &data);
        if (search == INVALID_HANDLE_VALUE) {
            return -static_cast<long long>(GetLastError());
        }
        EXPECT_EQ(ToUtf8(WString(data.cFileName)), std::string(name + 1));
        EXPECT_FALSE(lower().FindNextFileW(Word(search), &data));
        EXPECT_TRUE(lower().FindClose(Word(search)));
        return data.nFileSizeLow;
    }
};

TEST_F(CaseSensitiveHostTest, EachCallOnANameReachesTheEntryOfThatExactSpelling) {
    EXPECT_EQ(SearchedSize("\\foo"), 81);
    EXPECT_EQ(SearchedSize("\\FOO"), 1);
    EXPECT_EQ(Load(W("\\foo")), std::string(81, 'f'));
    EXPECT_EQ(Load(W("\\FOO")), "F");
    // An append through one name lands in that file, after its own end.
    HANDLE file = Open(W("\\foo"), GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_NE(lower().SetFilePointer(Word(file), 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    Write(file, "APPENDED");
    EXPECT_TRUE(Close(file));
    EXPECT_EQ(ReadHost("root/foo"), std::string(81, 'f') + "APPENDED");
    EXPECT_EQ(ReadHost("root/FOO"), "F");
    EXPECT_TRUE(lower().MoveFileW(V(), W("\\FOO").c_str(), W("\\bar").c_str()));
    EXPECT_EQ(ReadHost("root/bar"), "F");
    EXPECT_TRUE(lower().DeleteFileW(V(), W("\\foo").c_str()));
    EXPECT_FALSE(fs::exists(root_ / "foo"));
    EXPECT_EQ(ReadHost("root/bar"), "F");
    EXPECT_EQ(Load(W("\\Dir\\inner")), "inner");
}

TEST_F(CaseSensitiveHostTest, ANameThatMatchesSeveralEntriesOnlyWithoutCaseIsRefusedByEveryCall) {
    const DWORD ambiguous = ERROR_CANT_RESOLVE_FILENAME;
    for (const char* name : {"\\Foo", "\\dir\\inner", "\\dIr"}) {
        WString wide = W(name);
        EXPECT_EQ(lower().GetFileAttributesW(V(), wide.c_str()), INVALID_FILE_ATTRIBUTES) << name;
        EXPECT_EQ(GetLastError(), ambiguous) << name;
        EXPECT_EQ(SearchedSize(name), -static_cast<long long>(ambiguous)) << name;
        for (DWORD creation : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_NEW, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
            EXPECT_EQ(Open(wide, GENERIC_READ | GENERIC_WRITE, 0, creation), INVALID_HANDLE_VALUE) << name;
            EXPECT_EQ(GetLastError(), ambiguous) << name << " " << creation;
        }
        EXPECT_FALSE(lower().DeleteFileW(V(), wide.c_str())) << name;
        EXPECT_EQ(GetLastError(), ambiguous) << name;
        EXPECT_FALSE(lower().MoveFileW(V(), wide.c_str(), W("\\moved").c_str())) << name;
        EXPECT_EQ(GetLastError(), ambiguous) << name;
        EXPECT_FALSE(lower().MoveFileW(V(), W("\\bar").c_str(), wide.c_str())) << name;
        EXPECT_FALSE(lower().SetFileAttributesW(V(), wide.c_str(), FILE_ATTRIBUTE_READONLY)) << name;
        EXPECT_FALSE(lower().RemoveDirectoryW(V(), wide.c_str())) << name;
    }
    EXPECT_EQ(ReadHost("root/FOO"), "F");
    EXPECT_EQ(ReadHost("root/foo"), std::string(81, 'f'));
    EXPECT_FALSE(fs::exists(root_ / "Foo"));
    EXPECT_FALSE(fs::exists(root_ / "moved"));
}

// What someone else does to the directory is seen by the next call, however
// the volume found names there before.
TEST_F(CaseSensitiveHostTest, ChangesBehindTheVolumeAreSeen) {
    EXPECT_EQ(Load(W("\\Bar")), "<refused>");
    WriteHost("root/bar", "new");
    EXPECT_EQ(Load(W("\\Bar")), "new");
    WriteHost("root/BAR", "twin");
    EXPECT_EQ(Load(W("\\Bar")), "<refused>");
    EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);
    fs::remove(root_ / "bar");
    EXPECT_EQ(Load(W("\\Bar")), "twin");
}

}  // namespace
