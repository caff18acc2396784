// A backing directory on a host that keeps case (ext4) may hold entries that
// differ only in case, which the volume, ignoring case, cannot tell apart:
// every call on one name reaches one entry, the one of exactly that
// spelling; a name that matches several entries only without regard to case
// is refused, by every call alike. Such a file is read-only until one of
// them is renamed: deleted, its name would still reach the other.
#include <functional>
#include <map>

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

    // The attributes a listing of the root reports, by name.
    std::map<std::string, DWORD> ListedAttributes() {
        std::map<std::string, DWORD> listed;
        WIN32_FIND_DATAW data;
        HANDLE search = lower().FindFirstFileW(V(), process_, W("\\*").c_str(), &data);
        if (search == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "cannot list the root: error " << GetLastError();
            return listed;
        }
        do {
            listed[ToUtf8(WString(data.cFileName))] = data.dwFileAttributes;
        } while (lower().FindNextFileW(Word(search), &data));
        EXPECT_TRUE(lower().FindClose(Word(search)));
        return listed;
    }
};

TEST_F(CaseSensitiveHostTest, EachCallOnANameReachesTheEntryOfThatExactSpelling) {
    EXPECT_EQ(SearchedSize("\\foo"), 81);
    EXPECT_EQ(SearchedSize("\\FOO"), 1);
    EXPECT_EQ(Load(W("\\foo")), std::string(81, 'f'));
    EXPECT_EQ(Load(W("\\FOO")), "F");
    EXPECT_TRUE(lower().MoveFileW(V(), W("\\FOO").c_str(), W("\\bar").c_str()));
    EXPECT_EQ(ReadHost("root/bar"), "F");
    // Alone in its case, a file takes changes again: an append lands in it,
    // after its own end, and a delete frees its name.
    HANDLE file = Open(W("\\foo"), GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_NE(lower().SetFilePointer(Word(file), 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    Write(file, "APPENDED");
    EXPECT_TRUE(Close(file));
    EXPECT_EQ(ReadHost("root/foo"), std::string(81, 'f') + "APPENDED");
    EXPECT_TRUE(lower().DeleteFileW(V(), W("\\foo").c_str()));
    EXPECT_FALSE(fs::exists(root_ / "foo"));
    EXPECT_EQ(lower().GetFileAttributesW(V(), W("\\foo").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadHost("root/bar"), "F");
    EXPECT_EQ(Load(W("\\Dir\\inner")), "inner");
}

// A program that replaces a file by deleting it and moving another into its
// name (the filter's close does) would find the name still taken by the twin
// and be left with neither: so no call may change or delete a twin, and each
// reports it read-only, as the device reports a file it may not change.
TEST_F(CaseSensitiveHostTest, AFileWithATwinInCaseIsReadOnlyUntilOneIsRenamed) {
    WriteHost("root/solo", "S");
    const std::map<std::string, std::string> contents = {{"foo", std::string(81, 'f')}, {"FOO", "F"}};
    auto opened = [&](const WString& name, DWORD access, DWORD creation) {
        HANDLE file = Open(name, access, 0, creation);
        return file != INVALID_HANDLE_VALUE && Close(file);
    };
    const DWORD readWrite = GENERIC_READ | GENERIC_WRITE;
    const struct {
        const char* what;
        std::function<BOOL(const WString&)> call;
    } changes[] = {
        {"open for writing", [&](const WString& name) { return opened(name, GENERIC_WRITE, OPEN_EXISTING); }},
        {"open always, for writing", [&](const WString& name) { return opened(name, readWrite, OPEN_ALWAYS); }},
        {"truncate", [&](const WString& name) { return opened(name, GENERIC_READ, TRUNCATE_EXISTING); }},
        {"create always", [&](const WString& name) { return opened(name, readWrite, CREATE_ALWAYS); }},
        {"delete", [&](const WString& name) { return lower().DeleteFileW(V(), name.c_str()); }},
        {"replace",
         [&](const WString& name) { return lower().DeleteAndRenameFileW(V(), name.c_str(), W("\\solo").c_str()); }},
    };
    for (const auto& [leaf, content] : contents) {
        const WString name = W(("\\" + leaf).c_str());
        for (const auto& change : changes) {
            EXPECT_FALSE(change.call(name)) << leaf << ": " << change.what;
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << leaf << ": " << change.what;
        }
        const DWORD attributes = lower().GetFileAttributesW(V(), name.c_str());
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << leaf;
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY) << leaf;
        EXPECT_EQ(Load(name), content) << leaf;
        EXPECT_EQ(ReadHost("root/" + leaf), content) << leaf;
    }
    EXPECT_EQ(ReadHost("root/solo"), "S");
    std::map<std::string, DWORD> listed = ListedAttributes();
    EXPECT_TRUE(listed["foo"] & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(listed["FOO"] & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(listed["solo"] & FILE_ATTRIBUTE_READONLY);
    // A rename is the way out: each is then alone in its case.
    EXPECT_TRUE(lower().MoveFileW(V(), W("\\FOO").c_str(), W("\\bar").c_str()));
    for (const char* name : {"\\foo", "\\bar"}) {
        EXPECT_FALSE(lower().GetFileAttributesW(V(), W(name).c_str()) & FILE_ATTRIBUTE_READONLY) << name;
        EXPECT_TRUE(opened(W(name), readWrite, OPEN_EXISTING)) << name;
    }
    listed = ListedAttributes();
    EXPECT_FALSE(listed["foo"] & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(listed["bar"] & FILE_ATTRIBUTE_READONLY);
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
// the volume found names there before: in the root, and in a directory two
// levels down that the volume resolved through before (and so trusts while
// its watch sees nothing).
TEST_F(CaseSensitiveHostTest, ChangesBehindTheVolumeAreSeen) {
    fs::create_directories(root_ / "sub" / "deeper");
    const struct {
        const char* host;
        const char* volume;
    } directories[] = {{"", "\\"}, {"sub/deeper/", "\\sub\\deeper\\"}};
    for (const auto& where : directories) {
        SCOPED_TRACE(where.volume);
        const std::string directory = where.host;
        const WString name = W((std::string(where.volume) + "Bar").c_str());
        EXPECT_EQ(Load(name), "<refused>");
        WriteHost("root/" + directory + "bar", "new");
        EXPECT_EQ(Load(name), "new");
        WriteHost("root/" + directory + "BAR", "twin");
        EXPECT_EQ(Load(name), "<refused>");
        EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);
        fs::remove(root_ / (directory + "bar"));
        EXPECT_EQ(Load(name), "twin");
    }
}

}  // namespace
