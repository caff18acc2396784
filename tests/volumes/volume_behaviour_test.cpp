// One table of behaviour, run over both lower volumes: the in-memory volume
// the filter's proofs run on, and the host directory users run on. What only
// a host has (links, permissions, special files) is tested in tests/hostdir.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "platform/last_error.h"
#include "tests/volumes/volumes_under_test.h"

namespace {

// Test names are written as UTF-8 literals and turned into the UTF-16 strings that the wide lower
// calls take.
WString W(const char* text) { return ToUtf16(text); }
// Hooks that work on an open file take its handle as a DWORD_PTR, so the HANDLE is reinterpreted
// bit for bit.
DWORD_PTR Word(HANDLE handle) { return reinterpret_cast<DWORD_PTR>(handle); }

// The default access for Open and OpenDirectory.
constexpr DWORD kBoth = GENERIC_READ | GENERIC_WRITE;
// 2020-01-01 00:00:00 UTC and a day later: whole even seconds, which every
// host keeps (exFAT keeps last access to 2 s).
constexpr ULONGLONG kNewYear = 132223104000000000ull;
// A FILETIME tick is 100 ns, so a day is 86400 s × 10,000,000 = 864000000000 ticks.
constexpr ULONGLONG kDay = 864000000000ull;

// The cast to DWORD keeps the low 32 bits and the shift gives the high ones. TicksOf joins them
// again, so a round trip returns the same count.
FILETIME TimeOf(ULONGLONG ticks) { return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }
ULONGLONG TicksOf(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Each TYPED_TEST runs once per type in Volumes, each time with a fresh fixture and so a fresh
// volume_.
template <typename Volume>
class VolumeBehaviourTest : public ::testing::Test {
protected:
    // Calls that work on the whole volume take V() first, while calls that work on an open file
    // take Word(handle) instead.
    const LowerHooks& lower() const { return volume_.lower(); }
    DWORD_PTR V() const { return lower().lowerVolume; }

    // FILE_ATTRIBUTE_NORMAL carries no FILE_FLAG_BACKUP_SEMANTICS, so a directory fails to open
    // this way, as the disposition test expects for "\dir". The defaults share nothing and open
    // only what exists.
    HANDLE Open(const char* name, DWORD access = kBoth, DWORD share = 0, DWORD creation = OPEN_EXISTING) {
        return lower().CreateFileW(V(), nullptr, W(name).c_str(), access, share, nullptr, creation,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // With FILE_FLAG_BACKUP_SEMANTICS: a directory opens too.
    HANDLE OpenDirectory(const char* name, DWORD access = kBoth, DWORD share = 0, DWORD creation = OPEN_EXISTING) {
        return lower().CreateFileW(V(), nullptr, W(name).c_str(), access, share, nullptr, creation,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    }
    BOOL Close(HANDLE file) { return lower().CloseFile(Word(file)); }
    // Reads with a single ReadFile into 64 bytes, so only contents that short come back whole. A
    // failed open returns "<error N>" so that EXPECT_EQ prints the code.
    std::string Load(const char* name) {
        HANDLE file = Open(name, GENERIC_READ, FILE_SHARE_READ);
        if (file == INVALID_HANDLE_VALUE) {
            return "<error " + std::to_string(GetLastError()) + ">";
        }
        std::string content(64, '\0');
        DWORD done = 0;
        EXPECT_TRUE(lower().ReadFile(Word(file), &content[0], static_cast<DWORD>(content.size()), &done, nullptr));
        EXPECT_TRUE(Close(file));
        // Cuts the buffer down to what was read, so an empty file gives "".
        content.resize(done);
        return content;
    }
    // Returns INVALID_FILE_ATTRIBUTES on failure and leaves the cause in the last error, which
    // ErrorOf reads in the name test.
    DWORD Attributes(const char* name) { return lower().GetFileAttributesW(V(), W(name).c_str()); }
    // The names a search lists, or "<error N>" when it lists none.
    std::set<std::string> Search(const char* pattern) {
        WIN32_FIND_DATAW data;
        HANDLE search = lower().FindFirstFileW(V(), nullptr, W(pattern).c_str(), &data);
        if (search == INVALID_HANDLE_VALUE) {
            return {"<error " + std::to_string(GetLastError()) + ">"};
        }
        std::set<std::string> names;
        // The first entry comes from FindFirstFileW itself, so the loop takes it before asking for
        // the next one.
        do {
            names.insert(ToUtf8(WString(data.cFileName)));
        } while (lower().FindNextFileW(Word(search), &data));
        // The loop ends on any failure of FindNextFileW. This check makes sure the failure means
        // the end of the listing, not another error. A set keeps the comparison free of listing
        // order.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(lower().FindClose(Word(search)));
        return names;
    }
    // The last error of a call that must fail, or 0 when it succeeds.
    template <typename Call>
    DWORD ErrorOf(Call call) {
        // Clears the last error first, so that a failing call that sets no error gives 0 and fails
        // the expectation.
        SetLastError(0);
        return call() ? 0 : GetLastError();
    }

    // PutFile, PutDirectory and Content reach the volume directly, not through the hooks under
    // test, so setup and checks don't depend on the behaviour being tested.
    Volume volume_;
};

using Volumes = ::testing::Types<MemoryVolumeUnderTest, HostDirectoryUnderTest>;
// Names each typed instance "memory" or "hostdir", so a failure names the volume rather than an
// index.
class VolumeNames {
public:
    template <typename T>
    static std::string GetName(int) {
        // Any type other than MemoryVolumeUnderTest is named "hostdir".
        return std::is_same<T, MemoryVolumeUnderTest>::value ? "memory" : "hostdir";
    }
};
TYPED_TEST_SUITE(VolumeBehaviourTest, Volumes, VolumeNames);

TYPED_TEST(VolumeBehaviourTest, NamesAreReadAsWin32ReadsThem) {
    this->volume_.PutFile("\\file.txt", "content");
    this->volume_.PutDirectory("\\dir");
    struct Case {
        const char* name;
        DWORD error;  // of GetFileAttributesW; 0 when it names "\file.txt"
    } cases[] = {
        {"\\file.txt", 0},
        {"\\FILE.TXT", 0},
        {"\\file.txt.", 0},
        {"\\file.txt . .", 0},
        {"\\dir.\\..\\file.txt", ERROR_INVALID_NAME},
        {"\\missing", ERROR_FILE_NOT_FOUND},
        {"\\missing\\file.txt", ERROR_PATH_NOT_FOUND},
        {"\\file.txt\\below", ERROR_PATH_NOT_FOUND},
        {"\\CON", ERROR_INVALID_NAME},
        {"\\con.txt", ERROR_INVALID_NAME},
        {"\\dir\\NUL", ERROR_INVALID_NAME},
        {"\\COM1.log", ERROR_INVALID_NAME},
        {"\\a:b", ERROR_INVALID_NAME},
        {"\\a|b", ERROR_INVALID_NAME},
        {"\\a*", ERROR_INVALID_NAME},
        {"\\..", ERROR_INVALID_NAME},
        {"\\. .", ERROR_INVALID_NAME},
        {"\\a\\\\b", ERROR_INVALID_NAME},
        {"relative", ERROR_INVALID_NAME},
        {"/file.txt", ERROR_INVALID_NAME},
    };
    // For each name that should resolve, Load has to open it too, so the attribute path and the
    // open path agree on what it names.
    for (const Case& c : cases) {
        DWORD error = this->ErrorOf([&] { return this->Attributes(c.name) != INVALID_FILE_ATTRIBUTES; });
        EXPECT_EQ(error, c.error) << c.name;
        if (c.error == 0) {
            EXPECT_EQ(this->Load(c.name), "content") << c.name;
        }
    }
    // One component of 256 characters fails with ERROR_FILENAME_EXCED_RANGE, not with
    // ERROR_INVALID_NAME.
    WString longName = W("\\") + WString(256, u'n');
    EXPECT_EQ(this->lower().GetFileAttributesW(this->V(), longName.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    // GetFileAttributesW accepts a trailing backslash after a directory, while CreateFileW refuses
    // "\dir\" with ERROR_INVALID_NAME.
    EXPECT_EQ(this->Attributes("\\dir\\") & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
}

TYPED_TEST(VolumeBehaviourTest, ANameMadeWithTrailingDotsAndSpacesIsMadeWithout) {
    // CREATE_NEW needs the stripped name to be free. It is, because the volume starts empty.
    HANDLE file = this->Open("\\made. .", kBoth, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(this->Close(file));
    EXPECT_TRUE(this->lower().CreateDirectoryW(this->V(), W("\\folder.").c_str(), nullptr));
    EXPECT_EQ(this->Search("\\*"), (std::set<std::string>{"folder", "made"}));
    // An empty string rather than no value: the file exists under the stripped name and holds
    // nothing.
    EXPECT_EQ(this->volume_.Content("\\made"), std::string());
}

TYPED_TEST(VolumeBehaviourTest, CaseIsIgnoredAndTheSpellingKept) {
    this->volume_.PutFile("\\Dir\\Read Me.Txt", "kept");
    EXPECT_EQ(this->Load("\\dIR\\READ ME.TXT"), "kept");
    // A pattern with no wildcard still reports the name as it is stored, not as the pattern
    // spelled it.
    EXPECT_EQ(this->Search("\\DIR\\read me.txt"), std::set<std::string>{"Read Me.Txt"});
    // CREATE_NEW under a case variant finds the stored file. A success that should not happen
    // still closes its handle.
    EXPECT_EQ(this->ErrorOf([&] {
        HANDLE file = this->Open("\\dir\\read me.txt", kBoth, 0, CREATE_NEW);
        return file != INVALID_HANDLE_VALUE && this->Close(file);
    }),
              ERROR_FILE_EXISTS);
    // A directory that exists reports ERROR_ALREADY_EXISTS, where a file given CREATE_NEW reports
    // ERROR_FILE_EXISTS.
    EXPECT_EQ(this->ErrorOf([&] { return this->lower().CreateDirectoryW(this->V(), W("\\DIR").c_str(), nullptr); }),
              ERROR_ALREADY_EXISTS);
    HANDLE file = this->Open("\\DIR\\READ ME.TXT", kBoth, 0, OPEN_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // OPEN_ALWAYS succeeds on a file that exists and says so in the last error.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(this->Close(file));
    // Content and spelling are both unchanged by the opens above.
    EXPECT_EQ(this->volume_.Content("\\Dir\\Read Me.Txt"), "kept");
}

TYPED_TEST(VolumeBehaviourTest, PatternsMatchAsWin32Does) {
    for (const char* name : {"\\Alpha.TXT", "\\beta.txt", "\\gamma.bin", "\\noext", "\\x.tar.gz"}) {
        this->volume_.PutFile(name, "");
    }
    this->volume_.PutDirectory("\\Sub");
    this->volume_.PutFile("\\Sub\\inner.txt", "");
    // What Search returns when a pattern matches nothing.
    const std::string none = "<error " + std::to_string(ERROR_FILE_NOT_FOUND) + ">";
    // "?" takes exactly one character, a dot included: "x.tar.gz" matches as "x.tar" then ".gz",
    // while "beta.txt" has no dot after its fifth character. A trailing ".*" also matches the end
    // of a name, which is why "noext" counts.
    struct Case {
        const char* pattern;
        std::set<std::string> names;
    } cases[] = {
        {"\\*", {"Alpha.TXT", "beta.txt", "gamma.bin", "noext", "Sub", "x.tar.gz"}},
        {"\\*.*", {"Alpha.TXT", "beta.txt", "gamma.bin", "noext", "Sub", "x.tar.gz"}},
        {"\\n*.*", {"noext"}},
        {"\\*.", {"noext", "Sub"}},
        {"\\*.txt", {"Alpha.TXT", "beta.txt"}},
        {"\\?????.*", {"Alpha.TXT", "gamma.bin", "noext", "x.tar.gz"}},
        {"\\*.gz", {"x.tar.gz"}},
        {"\\*e*", {"beta.txt", "noext"}},
        {"\\ALPHA.txt", {"Alpha.TXT"}},
        {"\\sub\\*", {"inner.txt"}},
        {"\\*.none", {none}},
        {"\\", {none}},
        {"\\missing\\*", {"<error " + std::to_string(ERROR_PATH_NOT_FOUND) + ">"}},
        {"\\noext\\*", {"<error " + std::to_string(ERROR_PATH_NOT_FOUND) + ">"}},
        {"\\S*\\*", {"<error " + std::to_string(ERROR_INVALID_NAME) + ">"}},
    };
    // The error rows: a lone "\" lists nothing, a file used as a directory gives
    // ERROR_PATH_NOT_FOUND, and a wildcard in a directory part gives ERROR_INVALID_NAME.
    for (const Case& c : cases) {
        EXPECT_EQ(this->Search(c.pattern), c.names) << c.pattern;
    }
}

TYPED_TEST(VolumeBehaviourTest, TheFiveDispositions) {
    struct Case {
        DWORD creation;
        bool exists;
        DWORD error;          // the last error after the call
        const char* content;  // afterwards; null when absent
    } cases[] = {
        {CREATE_NEW, false, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
    };
    // Each case gets its own name, so no case sees a file an earlier case made.
    int round = 0;
    for (const Case& c : cases) {
        std::string name = "\\f" + std::to_string(round++);
        if (c.exists) {
            this->volume_.PutFile(name.c_str(), "old");
        }
        // A value no call sets, so a failure that leaves the last error untouched shows up.
        SetLastError(12345);
        HANDLE file = this->Open(name.c_str(), kBoth, 0, c.creation);
        // A success says whether the file was there only for the two dispositions that may make it.
        if (file == INVALID_HANDLE_VALUE || c.creation == CREATE_ALWAYS || c.creation == OPEN_ALWAYS) {
            EXPECT_EQ(GetLastError(), c.error) << c.creation << " " << c.exists;
        }
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(this->Close(file));
        }
        // has_value tells whether the file exists. CREATE_ALWAYS and TRUNCATE_EXISTING on an
        // existing file leave it empty.
        EXPECT_EQ(this->volume_.Content(name.c_str()).has_value(), c.content != nullptr) << c.creation;
        if (c.content != nullptr) {
            EXPECT_EQ(this->volume_.Content(name.c_str()), std::string(c.content)) << c.creation;
        }
    }
}

TYPED_TEST(VolumeBehaviourTest, ShareModesConflictBothWays) {
    this->volume_.PutFile("\\f", "x");
    const DWORD R = GENERIC_READ, Wr = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool opens;
    } cases[] = {
        {R, 0, R, SR | SW, false},  // share mode 0 is exclusive
        {R, SR, R, SR, true},
        {R, SR, R, 0, false},
        {R, SR, Wr, SR | SW, false},  // the holder does not share writing
        {R, SR | SW, Wr, SR | SW, true},
        {R, SR | SW, Wr, SW, false},  // the newcomer does not share reading
        {R, SW, Wr, SR, true},
        {Wr, SR, R, SW, true},
        {Wr, SR, R, SR, false},  // nor writing, while the holder writes
        {Wr, SR, R, SR | SW, true},
        {kBoth, SR | SW, kBoth, SR | SW, true},
        {kBoth, 0, 0, 0, true},  // neither reading nor writing takes no part
        {0, 0, kBoth, 0, true},
    };
    // The second open spells the name "\F", so the conflict is found across case variants.
    for (const Case& c : cases) {
        HANDLE first = this->Open("\\f", c.firstAccess, c.firstShare);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = this->Open("\\F", c.secondAccess, c.secondShare);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens)
            << std::hex << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/" << c.secondShare;
        if (second != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(this->Close(second));
        } else {
            // A refused second open must give the sharing error, not some other failure.
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        EXPECT_TRUE(this->Close(first));
        second = this->Open("\\f", c.secondAccess, c.secondShare);  // free again once the holder is gone
        EXPECT_NE(second, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(this->Close(second));
    }
}

// The holder shares reading and writing but not deletion, so each of the four calls must fail
// without touching either file.
TYPED_TEST(VolumeBehaviourTest, AnOpenFileIsNeitherDeletedMovedNorReplaced) {
    this->volume_.PutFile("\\f", "f");
    this->volume_.PutFile("\\g", "g");
    HANDLE file = this->Open("\\f", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const LowerHooks& lower = this->lower();
    DWORD_PTR v = this->V();
    EXPECT_EQ(this->ErrorOf([&] { return lower.DeleteFileW(v, W("\\F").c_str()); }), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(this->ErrorOf([&] { return lower.MoveFileW(v, W("\\f").c_str(), W("\\h").c_str()); }),
              ERROR_SHARING_VIOLATION);
    // DeleteAndRenameFileW takes the name to replace first and its source second, as the final
    // replace in the move test shows. Here the open file is the source; in the next call it is the
    // one replaced.
    EXPECT_EQ(this->ErrorOf([&] { return lower.DeleteAndRenameFileW(v, W("\\f").c_str(), W("\\g").c_str()); }),
              ERROR_SHARING_VIOLATION);
    EXPECT_EQ(this->ErrorOf([&] { return lower.DeleteAndRenameFileW(v, W("\\g").c_str(), W("\\f").c_str()); }),
              ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(this->Close(file));
    EXPECT_EQ(this->volume_.Content("\\f"), "f");
    EXPECT_EQ(this->volume_.Content("\\g"), "g");
}

TYPED_TEST(VolumeBehaviourTest, SeeksByTheThreeMethods) {
    this->volume_.PutFile("\\f", "0123456789");
    HANDLE file = this->Open("\\f");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // SetFilePointer writes the new high part back through `high`, so both values are reset after
    // every case.
    LONG zero = 0;
    LONG minusOne = -1;
    struct Case {
        LONG distance;
        LONG* high;
        DWORD method;
        DWORD position;  // INVALID_SET_FILE_POINTER with `error`
        DWORD error;
    } cases[] = {
        {4, nullptr, FILE_BEGIN, 4, 0},
        {2, nullptr, FILE_CURRENT, 6, 0},
        {-1, nullptr, FILE_END, 9, 0},
        {-10, nullptr, FILE_CURRENT, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
        {-1, &zero, FILE_BEGIN, 0xFFFFFFFF, 0},  // a valid position that looks like the failure value
        {-2, &minusOne, FILE_END, 8, 0},
        {0, nullptr, 7, INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER},
    };
    // The cases run in order on one position: 4, then 4+2=6, then 10−1=9. 9−10=−1 is refused. −1
    // with a high part of 0 is 0xFFFFFFFF, where only a last error of 0 shows success. −2 as a
    // 64-bit value from the end of 10 gives 8. Method 7 is invalid.
    for (const Case& c : cases) {
        SetLastError(12345);
        EXPECT_EQ(this->lower().SetFilePointer(Word(file), c.distance, c.high, c.method), c.position) << c.distance;
        EXPECT_EQ(GetLastError(), c.error) << c.distance;
        // Every valid position here is below 2^32, so the high part written back is 0.
        if (c.high != nullptr && c.error == 0) {
            EXPECT_EQ(*c.high, 0) << c.distance;
        }
        zero = 0;
        minusOne = -1;
    }
    EXPECT_TRUE(this->Close(file));
}

// A target that is the source itself in another case is no other file: the
// move changes the case of its name (files and directories alike).
TYPED_TEST(VolumeBehaviourTest, AMoveOntoACaseVariantOfItselfChangesTheCase) {
    this->volume_.PutFile("\\readme.txt", "text");
    this->volume_.PutDirectory("\\docs");
    this->volume_.PutFile("\\docs\\inner", "inner");
    ASSERT_TRUE(this->lower().MoveFileW(this->V(), W("\\readme.txt").c_str(), W("\\README.TXT").c_str()));
    ASSERT_TRUE(this->lower().MoveFileW(this->V(), W("\\docs").c_str(), W("\\Docs").c_str()));
    EXPECT_EQ(this->Search("\\*"), (std::set<std::string>{"Docs", "README.TXT"}));
    EXPECT_EQ(this->volume_.Content("\\README.TXT"), "text");
    EXPECT_EQ(this->volume_.Content("\\Docs\\inner"), "inner");
    // A third spelling of the source still finds "README.TXT" and gives it the lower-case name.
    ASSERT_TRUE(this->lower().MoveFileW(this->V(), W("\\readme.TXT").c_str(), W("\\readme.txt").c_str()));
    EXPECT_EQ(this->Search("\\r*"), std::set<std::string>{"readme.txt"});
}

TYPED_TEST(VolumeBehaviourTest, MovesNeverReplaceAndDeleteAndRenameReplacesInOneStep) {
    this->volume_.PutFile("\\stored", "old");
    this->volume_.PutFile("\\copy", "new");
    this->volume_.PutDirectory("\\dir");
    const LowerHooks& lower = this->lower();
    DWORD_PTR v = this->V();
    struct Case {
        const char* from;
        const char* to;
        DWORD error;
    } moves[] = {
        {"\\copy", "\\STORED", ERROR_ALREADY_EXISTS},
        {"\\copy", "\\Dir", ERROR_ALREADY_EXISTS},
        {"\\missing", "\\x", ERROR_FILE_NOT_FOUND},
        {"\\copy", "\\none\\x", ERROR_PATH_NOT_FOUND},
        {"\\dir", "\\dir\\sub", ERROR_ACCESS_DENIED},  // into its own tree
        {"\\", "\\root", ERROR_ACCESS_DENIED},
        {"\\copy", "\\bad*", ERROR_INVALID_NAME},
    };
    // MoveFileW never replaces: a target that exists in any case, even a directory, gives
    // ERROR_ALREADY_EXISTS.
    for (const Case& c : moves) {
        EXPECT_EQ(this->ErrorOf([&] { return lower.MoveFileW(v, W(c.from).c_str(), W(c.to).c_str()); }), c.error)
            << c.from << " to " << c.to;
    }
    Case replaces[] = {
        {"\\copy", "\\missing", ERROR_FILE_NOT_FOUND},
        {"\\copy", "\\dir", ERROR_ACCESS_DENIED},
        {"\\copy", "\\COPY", ERROR_ACCESS_DENIED},  // the file itself: replacing it would delete it
    };
    // The arguments go in as (to, from): a missing target, a directory target, or the source
    // itself under another case is refused, and "\copy" stays in place.
    for (const Case& c : replaces) {
        EXPECT_EQ(this->ErrorOf([&] { return lower.DeleteAndRenameFileW(v, W(c.to).c_str(), W(c.from).c_str()); }),
                  c.error)
            << c.from << " over " << c.to;
    }
    // Replaces "\stored" with "\copy" in one call: the content moves over and the source name is
    // gone.
    EXPECT_TRUE(lower.DeleteAndRenameFileW(v, W("\\STORED").c_str(), W("\\copy").c_str()));
    EXPECT_EQ(this->volume_.Content("\\stored"), "new");
    EXPECT_FALSE(this->volume_.Content("\\copy").has_value());
}

TYPED_TEST(VolumeBehaviourTest, ADirectoryOpensOnlyWithBackupSemanticsAndOnlyAsItIs) {
    this->volume_.PutDirectory("\\dir\\sub");
    this->volume_.PutFile("\\file", "content");
    constexpr DWORD kAny = 0xFFFFFFFFu;  // a failure, whichever error the host gives a create
    struct Case {
        const char* name;
        DWORD flags;
        DWORD creation;
        DWORD error;  // the last error after the call; ERROR_SUCCESS or ERROR_ALREADY_EXISTS when it opens
        bool directory;  // what opened
    } cases[] = {
        {"\\dir", 0, OPEN_EXISTING, ERROR_ACCESS_DENIED, false},
        {"\\dir", 0, OPEN_ALWAYS, ERROR_ACCESS_DENIED, false},
        {"\\dir", FILE_FLAG_BACKUP_SEMANTICS, OPEN_EXISTING, ERROR_SUCCESS, true},
        {"\\DIR", FILE_FLAG_BACKUP_SEMANTICS, OPEN_EXISTING, ERROR_SUCCESS, true},
        {"\\dir\\sub", FILE_FLAG_BACKUP_SEMANTICS, OPEN_EXISTING, ERROR_SUCCESS, true},
        {"\\dir", FILE_FLAG_BACKUP_SEMANTICS, OPEN_ALWAYS, ERROR_ALREADY_EXISTS, true},
        {"\\dir", FILE_FLAG_BACKUP_SEMANTICS, CREATE_ALWAYS, ERROR_ACCESS_DENIED, false},
        {"\\dir", FILE_FLAG_BACKUP_SEMANTICS, TRUNCATE_EXISTING, ERROR_ACCESS_DENIED, false},
        {"\\dir", FILE_FLAG_BACKUP_SEMANTICS, CREATE_NEW, kAny, false},
        {"\\dir\\", FILE_FLAG_BACKUP_SEMANTICS, OPEN_EXISTING, ERROR_INVALID_NAME, false},
        {"\\", FILE_FLAG_BACKUP_SEMANTICS, OPEN_EXISTING, ERROR_ACCESS_DENIED, false},
        {"\\missing", FILE_FLAG_BACKUP_SEMANTICS, OPEN_EXISTING, ERROR_FILE_NOT_FOUND, false},
        {"\\file", FILE_FLAG_BACKUP_SEMANTICS, OPEN_EXISTING, ERROR_SUCCESS, false},  // as a file
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.name) + " flags " + std::to_string(c.flags) + " creation " +
                                 std::to_string(c.creation);
        SetLastError(12345);
        HANDLE handle = this->lower().CreateFileW(this->V(), nullptr, W(c.name).c_str(), kBoth, 0, nullptr,
                                                  c.creation, c.flags, nullptr);
        // Whether the case expects a handle follows from its error: success, or
        // ERROR_ALREADY_EXISTS as OPEN_ALWAYS reports it.
        const bool opens = c.error == ERROR_SUCCESS || c.error == ERROR_ALREADY_EXISTS;
        ASSERT_EQ(handle != INVALID_HANDLE_VALUE, opens) << what;
        // The error is checked for every failure, and for a success only under OPEN_ALWAYS, the
        // one disposition here that reports on success whether the target existed. kAny skips the
        // check.
        if (c.error != kAny && (!opens || c.creation == OPEN_ALWAYS)) {
            EXPECT_EQ(GetLastError(), c.error) << what;
        }
        if (handle == INVALID_HANDLE_VALUE) {
            continue;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        EXPECT_TRUE(this->lower().GetFileInformationByHandle(Word(handle), &info)) << what;
        // Reads back what opened: "\file" with backup semantics opens as a file, not as a
        // directory.
        EXPECT_EQ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, c.directory) << what;
        EXPECT_TRUE(this->Close(handle)) << what;
    }
    EXPECT_EQ(this->Attributes("\\dir") & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(this->Search("\\dir\\*"), std::set<std::string>{"sub"});
    EXPECT_EQ(this->volume_.Content("\\file"), "content");
}

// What `touch -d 2020-01-01 dir` does through a mount.
TYPED_TEST(VolumeBehaviourTest, ADirectorysTimesAreSetThroughItsHandle) {
    this->volume_.PutDirectory("\\dir");
    HANDLE directory = this->OpenDirectory("\\dir");
    ASSERT_NE(directory, INVALID_HANDLE_VALUE) << GetLastError();
    const DWORD_PTR h = Word(directory);
    const FILETIME write = TimeOf(kNewYear);
    const FILETIME access = TimeOf(kNewYear + kDay);
    // A null creation time is left unchanged. Access and write take the new values.
    EXPECT_TRUE(this->lower().SetFileTime(h, nullptr, &access, &write));
    FILETIME creation{}, gotAccess{}, gotWrite{};
    EXPECT_TRUE(this->lower().GetFileTime(h, &creation, &gotAccess, &gotWrite));
    EXPECT_EQ(TicksOf(gotWrite), kNewYear);
    EXPECT_EQ(TicksOf(gotAccess), kNewYear + kDay);
    // Creation was never set, yet the volume keeps one of its own.
    EXPECT_NE(TicksOf(creation), 0u);
    // Null and zero times leave each as it is.
    const FILETIME zero{};
    // A zero FILETIME for the access time, and a null write time, leave both as they are. The
    // write time read back shows it.
    EXPECT_TRUE(this->lower().SetFileTime(h, nullptr, &zero, nullptr));
    EXPECT_TRUE(this->lower().GetFileTime(h, nullptr, nullptr, &gotWrite));
    EXPECT_EQ(TicksOf(gotWrite), kNewYear);
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(this->lower().GetFileInformationByHandle(h, &info));
    EXPECT_EQ(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(TicksOf(info.ftLastWriteTime), kNewYear);
    EXPECT_TRUE(this->Close(directory));

    // On the volume, not in the handle: a search reads it back.
    WIN32_FIND_DATAW data{};
    // The handle is closed by now, so a search by a case variant reads the stored entry and shows
    // the times reached the volume.
    HANDLE search = this->lower().FindFirstFileW(this->V(), nullptr, W("\\DIR").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(TicksOf(data.ftLastWriteTime), kNewYear);
    EXPECT_TRUE(this->lower().FindClose(Word(search)));

    // Setting times wants a writer, as for a file.
    HANDLE reader = this->OpenDirectory("\\dir", GENERIC_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // A handle opened with GENERIC_READ alone may not set times, but it can still read them, and
    // the write time stays the same.
    EXPECT_EQ(this->ErrorOf([&] { return this->lower().SetFileTime(Word(reader), nullptr, nullptr, &access); }),
              ERROR_ACCESS_DENIED);
    EXPECT_TRUE(this->lower().GetFileTime(Word(reader), nullptr, nullptr, &gotWrite));
    EXPECT_EQ(TicksOf(gotWrite), kNewYear);
    EXPECT_TRUE(this->Close(reader));
}

TYPED_TEST(VolumeBehaviourTest, ADirectorysHandleNeitherReadsNorWritesNorSeeks) {
    this->volume_.PutDirectory("\\dir");
    HANDLE directory = this->OpenDirectory("\\dir");
    ASSERT_NE(directory, INVALID_HANDLE_VALUE) << GetLastError();
    const LowerHooks& lower = this->lower();
    const DWORD_PTR h = Word(directory);
    char buffer[16] = "written";
    // Preset so that each call shows whether it wrote `done`: the transfer calls must set it to 0,
    // while seeking and SetEndOfFile leave it at 7.
    DWORD done = 7;
    struct Case {
        const char* what;
        std::function<bool()> call;
        bool transfers;  // and says it moved nothing
    } cases[] = {
        {"ReadFile", [&] { return lower.ReadFile(h, buffer, sizeof(buffer), &done, nullptr) != FALSE; }, true},
        {"ReadFileWithSeek",
         [&] { return lower.ReadFileWithSeek(h, buffer, sizeof(buffer), &done, nullptr, 0, 0) != FALSE; }, true},
        {"WriteFile", [&] { return lower.WriteFile(h, buffer, 7, &done, nullptr) != FALSE; }, true},
        {"WriteFileWithSeek", [&] { return lower.WriteFileWithSeek(h, buffer, 7, &done, nullptr, 0, 0) != FALSE; },
         true},
        {"SetFilePointer",
         [&] { return lower.SetFilePointer(h, 1, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER; }, false},
        {"SetEndOfFile", [&] { return lower.SetEndOfFile(h) != FALSE; }, false},
    };
    for (const Case& c : cases) {
        done = 7;
        EXPECT_EQ(this->ErrorOf(c.call), ERROR_INVALID_FUNCTION) << c.what;
        EXPECT_EQ(done, c.transfers ? 0u : 7u) << c.what;
    }
    EXPECT_TRUE(this->Close(directory));
    // None of the refused writes made a file next to "dir".
    EXPECT_EQ(this->Search("\\*"), std::set<std::string>{"dir"});
}

// A directory's handle takes part in no share-mode conflict, whatever its
// share mode: work in the directory goes on. Only the directory itself stays.
TYPED_TEST(VolumeBehaviourTest, ADirectorysHandleKeepsItInPlaceAndNoOneOut) {
    this->volume_.PutDirectory("\\dir");
    this->volume_.PutFile("\\dir\\inner", "inner");
    // Opened sharing nothing, to show that even that shuts no one out.
    HANDLE directory = this->OpenDirectory("\\dir", kBoth, 0);
    ASSERT_NE(directory, INVALID_HANDLE_VALUE) << GetLastError();
    const LowerHooks& lower = this->lower();
    const DWORD_PTR v = this->V();
    // The cases run in order and build on each other: "made" is created, listed, moved, then
    // deleted; "sub" is made and, in the last case, removed.
    struct Case {
        const char* what;
        std::function<bool()> call;
        DWORD error;
    } cases[] = {
        {"a second handle, sharing nothing",
         [&] {
             HANDLE again = this->OpenDirectory("\\DIR", kBoth, 0);
             return again != INVALID_HANDLE_VALUE && this->Close(again);
         },
         0},
        {"a file made inside",
         [&] {
             HANDLE made = this->Open("\\dir\\made", kBoth, 0, CREATE_NEW);
             return made != INVALID_HANDLE_VALUE && this->Close(made);
         },
         0},
        {"a file inside, opened alone",
         [&] {
             HANDLE inner = this->Open("\\dir\\inner", kBoth, 0);
             return inner != INVALID_HANDLE_VALUE && this->Close(inner);
         },
         0},
        {"a listing", [&] { return this->Search("\\dir\\*") == std::set<std::string>{"inner", "made"}; }, 0},
        {"a move inside", [&] { return lower.MoveFileW(v, W("\\dir\\made").c_str(), W("\\dir\\moved").c_str()); }, 0},
        {"a delete inside", [&] { return lower.DeleteFileW(v, W("\\dir\\moved").c_str()); }, 0},
        {"a directory made inside", [&] { return lower.CreateDirectoryW(v, W("\\dir\\sub").c_str(), nullptr); }, 0},
        {"the directory moved", [&] { return lower.MoveFileW(v, W("\\dir").c_str(), W("\\gone").c_str()); },
         ERROR_SHARING_VIOLATION},
        {"the directory removed, once empty",
         [&] {
             // The && stops at the first failure, so the error seen is from removing "\dir" only
             // if "sub" and "inner" went first.
             return lower.RemoveDirectoryW(v, W("\\dir\\sub").c_str()) &&
                    lower.DeleteFileW(v, W("\\dir\\inner").c_str()) && lower.RemoveDirectoryW(v, W("\\dir").c_str());
         },
         ERROR_SHARING_VIOLATION},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(this->ErrorOf(c.call), c.error) << c.what;
    }
    // The directory stayed in place, and is now empty.
    EXPECT_EQ(this->Search("\\*"), std::set<std::string>{"dir"});
    EXPECT_TRUE(this->Close(directory));
    // With its handle closed, the empty directory can be removed.
    EXPECT_TRUE(lower.RemoveDirectoryW(v, W("\\dir").c_str()));
    // A root with nothing in it lists nothing, so the search reports ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(this->Search("\\*"), std::set<std::string>{"<error " + std::to_string(ERROR_FILE_NOT_FOUND) + ">"});
}


}  // namespace
