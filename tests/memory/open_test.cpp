// Opening files: dispositions, names, share modes and read-only files.
#include "tests/memory/memory_fixture.h"

namespace {

using OpenTest = MemoryVolumeTest;

constexpr DWORD kUntouched = 0xE0E0;  // a last error no call sets
constexpr DWORD kRW = GENERIC_READ | GENERIC_WRITE;

TEST_F(OpenTest, TheFiveDispositionsOnExistingAndMissingFiles) {
    // After a success, CREATE_ALWAYS and OPEN_ALWAYS set NO_ERROR on a new file and
    // ERROR_ALREADY_EXISTS on an existing one, while CREATE_NEW, OPEN_EXISTING and
    // TRUNCATE_EXISTING leave the last error alone. A content of nullptr means the file must not
    // exist afterwards.
    struct Case {
        DWORD creation;
        bool exists;
        DWORD access;
        DWORD error;      // 0: the open succeeds
        DWORD lastError;  // after a success
        const char* content;
    } cases[] = {
        {CREATE_NEW, false, kRW, 0, kUntouched, ""},
        {CREATE_NEW, true, kRW, ERROR_FILE_EXISTS, 0, "old"},
        {CREATE_ALWAYS, false, kRW, 0, NO_ERROR, ""},
        {CREATE_ALWAYS, true, kRW, 0, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, kRW, ERROR_FILE_NOT_FOUND, 0, nullptr},
        {OPEN_EXISTING, true, GENERIC_READ, 0, kUntouched, "old"},
        {OPEN_ALWAYS, false, kRW, 0, NO_ERROR, ""},
        {OPEN_ALWAYS, true, kRW, 0, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, kRW, ERROR_FILE_NOT_FOUND, 0, nullptr},
        {TRUNCATE_EXISTING, true, GENERIC_WRITE, 0, kUntouched, ""},
        {TRUNCATE_EXISTING, true, GENERIC_READ, ERROR_ACCESS_DENIED, 0, "old"},
        {0, true, kRW, ERROR_INVALID_PARAMETER, 0, "old"},
        {6, false, kRW, ERROR_INVALID_PARAMETER, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.creation) + (c.exists ? " on an existing file" : " on a missing file"));
        if (c.exists) {
            volume_.PutFile(W("\\f"), Bytes("old"));
        }
        // kUntouched tells a call that sets no error apart from one that sets NO_ERROR.
        SetLastError(kUntouched);
        HANDLE file = Open(W("\\f"), c.access, 0, c.creation);
        if (c.error != 0) {
            EXPECT_EQ(file, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), c.error);
        } else {
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), c.lastError);
            EXPECT_TRUE(Close(file));
        }
        // CREATE_ALWAYS on the existing file leaves it empty. TRUNCATE_EXISTING with read access
        // alone is refused and keeps old, and the dispositions 0 and 6 are refused as parameters.
        if (c.content) {
            EXPECT_EQ(volume_.Content(W("\\f")), Bytes(c.content));
        } else {
            EXPECT_FALSE(volume_.Exists(W("\\f")));
        }
        // Reset for the next row. Attributes are cleared so a read-only bit cannot refuse the
        // delete, and both results are ignored because \f may not exist.
        lower_.SetFileAttributesW(v_, WIDE("\\f"), FILE_ATTRIBUTE_NORMAL);
        lower_.DeleteFileW(v_, WIDE("\\f"));
    }
    // Every successful row closed its handle.
    EXPECT_EQ(volume_.OpenHandles(), 0u);
}

TEST_F(OpenTest, NewFilesTakeTheAttributeBitsAndArchive) {
    // Each flags value opens a new file. FILE_ATTRIBUTE_NORMAL and 0 both leave ARCHIVE alone,
    // other attribute bits are kept with ARCHIVE added, and the high flag bit is dropped.
    struct Case {
        DWORD flags;
        DWORD attributes;
    } cases[] = {
        {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE},
        {0, FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
        {0x80000000u | FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},  // a flag bit is no attribute
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each row gets a fresh name, \new0 to \new3, so CREATE_NEW succeeds every time.
        WString name = W("\\new") + ToUtf16(std::to_string(n++));
        HANDLE file = Open(name, GENERIC_WRITE, 0, CREATE_NEW, c.flags);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(Write(file, Bytes("a new read-only file is still writable through its creating handle")));
        EXPECT_TRUE(Close(file));
        EXPECT_EQ(lower_.GetFileAttributesW(v_, name.c_str()), c.attributes) << c.flags;
    }
    // The root reports only the directory bit.
    EXPECT_EQ(lower_.GetFileAttributesW(v_, WIDE("\\")), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(OpenTest, NamesAreCheckedAndMatchedWithoutCase) {
    volume_.PutFile(W("\\file"), Bytes("f"));
    volume_.PutDirectory(W("\\dir"));
    struct Case {
        const char* name;
        // ERROR_INVALID_NAME covers empty or relative names, empty, dot and dot-dot components,
        // reserved characters, wildcards and control characters. A missing parent, or a file used
        // as a parent, gives ERROR_PATH_NOT_FOUND. A directory or the root cannot be opened as a
        // file.
        DWORD error;
    } cases[] = {
        {"", ERROR_INVALID_NAME},
        {"relative", ERROR_INVALID_NAME},
        {"\\a\\\\b", ERROR_INVALID_NAME},
        {"\\trailing\\", ERROR_INVALID_NAME},
        {"\\.", ERROR_INVALID_NAME},
        {"\\dir\\..\\file", ERROR_INVALID_NAME},
        {"\\a<b", ERROR_INVALID_NAME},
        {"\\a>b", ERROR_INVALID_NAME},
        {"\\a:b", ERROR_INVALID_NAME},
        {"\\a\"b", ERROR_INVALID_NAME},
        {"\\a|b", ERROR_INVALID_NAME},
        {"\\a?b", ERROR_INVALID_NAME},
        {"\\a*", ERROR_INVALID_NAME},
        {"\\tab\there", ERROR_INVALID_NAME},
        {"\\missing\\f", ERROR_PATH_NOT_FOUND},
        {"\\file\\f", ERROR_PATH_NOT_FOUND},
        {"\\dir", ERROR_ACCESS_DENIED},
        {"\\", ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Open(W(c.name)), INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // A component of 255 characters is accepted; one of 256 fails with ERROR_FILENAME_EXCED_RANGE.
    WString longest = W("\\") + WString(255, 'n');
    EXPECT_EQ(Open(longest + W("n")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    HANDLE file = Open(longest);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Closed, so the handle count below is 0.
    Close(file);
    EXPECT_EQ(volume_.OpenHandles(), 0u);

    // \Dir matches the existing \dir. The open below differs in case, the accented letter
    // included, and uses a forward slash.
    volume_.PutFile(W("\\Dir\\\u00C9mile.TXT"), Bytes("folded"));
    HANDLE folded = Open(W("\\dIR/\u00E9MILE.txt"), GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(folded, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read(folded, 10), Bytes("folded"));
    Close(folded);
    // The directory part keeps the existing spelling dir.
    EXPECT_EQ(volume_.Files(W("\\dir")), std::vector<WString>{W("\\dir\\\u00C9mile.TXT")});  // the name as created
}

TEST_F(OpenTest, AnOpenFileCannotBeDeletedMovedOrReplaced) {
    volume_.PutFile(W("\\open"), Bytes("held"));
    volume_.PutFile(W("\\other"), Bytes("other"));
    volume_.PutDirectory(W("\\dir"));
    volume_.PutFile(W("\\dir\\inner"), Bytes("inner"));
    // Sharing read and write still does not allow a delete, move or replace of the held file.
    HANDLE open = Open(W("\\open"), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);  // even without access
    HANDLE inner = Open(W("\\dir\\inner"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(lower_.DeleteFileW(v_, WIDE("\\open")));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(lower_.MoveFileW(v_, WIDE("\\open"), WIDE("\\moved")));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(lower_.MoveFileW(v_, WIDE("\\dir"), WIDE("\\dir2")));  // a directory with an open file inside
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Replacement is refused whether the held file is the destination or the source.
    EXPECT_FALSE(lower_.DeleteAndRenameFileW(v_, WIDE("\\open"), WIDE("\\other")));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(lower_.DeleteAndRenameFileW(v_, WIDE("\\other"), WIDE("\\open")));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    Close(open);
    Close(inner);
    // With both handles closed, the move and the delete go through, leaving \dir2 and \other.
    EXPECT_TRUE(lower_.MoveFileW(v_, WIDE("\\dir"), WIDE("\\dir2")));
    EXPECT_TRUE(lower_.DeleteFileW(v_, WIDE("\\open")));
    EXPECT_EQ(volume_.Files(), (std::vector<WString>{W("\\dir2"), W("\\other")}));
}

TEST_F(OpenTest, AReadOnlyFileRefusesWritesAndDeletionUntilTheBitIsCleared) {
    volume_.PutFile(W("\\ro"), Bytes("locked"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    // Any write access, or a disposition that would empty the file, is refused with
    // ERROR_ACCESS_DENIED; read access with OPEN_EXISTING or OPEN_ALWAYS is admitted.
    struct Case {
        DWORD access;
        DWORD creation;
        bool admitted;
    } cases[] = {
        {GENERIC_READ, OPEN_EXISTING, true},
        {GENERIC_READ, OPEN_ALWAYS, true},
        {GENERIC_WRITE, OPEN_EXISTING, false},
        {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, false},
        {GENERIC_READ, CREATE_ALWAYS, false},
        {GENERIC_WRITE, TRUNCATE_EXISTING, false},
    };
    for (const Case& c : cases) {
        HANDLE file = Open(W("\\ro"), c.access, 0, c.creation);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.admitted) << std::hex << c.access << " " << c.creation;
        if (file != INVALID_HANDLE_VALUE) {
            Close(file);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
    }
    EXPECT_FALSE(lower_.DeleteFileW(v_, WIDE("\\ro")));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(volume_.Content(W("\\ro")), Bytes("locked"));
    EXPECT_TRUE(lower_.MoveFileW(v_, WIDE("\\ro"), WIDE("\\still-ro")));  // renaming is no write
    // Setting ARCHIVE alone clears the read-only bit, after which the delete succeeds.
    EXPECT_TRUE(lower_.SetFileAttributesW(v_, WIDE("\\still-ro"), FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(volume_.Attributes(W("\\still-ro")), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_TRUE(lower_.DeleteFileW(v_, WIDE("\\still-ro")));
}

}  // namespace
