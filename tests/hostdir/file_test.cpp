// Files through the volume: creation dispositions, access, transfers, the
// file pointer, size, end of file, times and information.
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "tests/hostdir/hostdir_fixture.h"
#include "platform/last_error.h"

namespace {

using FileTest = HostDirTest;

// Each case starts from a clean slate and checks four things: the last error, whether a handle
// came back, whether the file exists on the host afterwards, and its content. CREATE_ALWAYS and
// OPEN_ALWAYS on a present file both succeed yet report ERROR_ALREADY_EXISTS, and only the first
// truncates "old" to empty. A null content marks the two failing opens of an absent file, which
// must not create it.
TEST_F(FileTest, CreationDispositions) {
    struct Case {
        const char* what;
        DWORD creation;
        bool exists;
        bool opens;
        DWORD error;          // the last error after the call
        const char* content;  // on the host afterwards; null when absent
    } cases[] = {
        {"CREATE_NEW, absent", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {"CREATE_NEW, present", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {"CREATE_ALWAYS, absent", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {"CREATE_ALWAYS, present", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {"OPEN_EXISTING, absent", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"OPEN_EXISTING, present", OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {"OPEN_ALWAYS, absent", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {"OPEN_ALWAYS, present", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {"TRUNCATE_EXISTING, absent", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"TRUNCATE_EXISTING, present", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    for (const Case& c : cases) {
        // Removing first makes every case independent of the one before; fs::remove on an absent
        // file just returns false.
        fs::remove(root_ / "f.txt");
        if (c.exists) {
            WriteHost("root/f.txt", "old");
        }
        // Seeding the last error with a value no case expects proves that even the successful
        // calls set it, to ERROR_SUCCESS or ERROR_ALREADY_EXISTS, rather than leaving it
        // untouched.
        SetLastError(12345);
        HANDLE file = Open(W("\\f.txt"), GENERIC_READ | GENERIC_WRITE, 0, c.creation);
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << c.what;
        if (file != INVALID_HANDLE_VALUE) {
            // A handle that opens must also be a non-zero word, the form the lower calls take it
            // in.
            EXPECT_NE(Word(file), 0u) << c.what;
            EXPECT_TRUE(Close(file)) << c.what;
        }
        // The host file exists exactly when the case names a content, so a failed open leaves
        // nothing behind.
        EXPECT_EQ(fs::exists(root_ / "f.txt"), c.content != nullptr) << c.what;
        if (c.content != nullptr) {
            EXPECT_EQ(ReadHost("root/f.txt"), c.content) << c.what;
        }
    }
}

// Every open here fails with INVALID_HANDLE_VALUE, and the cases pin the error each path reports.
// A missing directory, or a file used as one, gives ERROR_PATH_NOT_FOUND. A directory or the root
// opened as a file gives ERROR_ACCESS_DENIED. Dispositions 0 and 6 lie outside the five from
// CREATE_NEW to TRUNCATE_EXISTING and give ERROR_INVALID_PARAMETER.
TEST_F(FileTest, OpenErrors) {
    fs::create_directories(root_ / "dir");
    struct Case {
        const char* what;
        const char* name;
        DWORD creation;
        DWORD error;
    } cases[] = {
        {"missing parent", "\\nowhere\\f.txt", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"missing parent, opening", "\\nowhere\\f.txt", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"a file as a parent", "\\file\\f.txt", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"a directory", "\\dir", OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"a directory, creating", "\\dir", CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {"the root", "\\", OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"a bad disposition", "\\file", 0, ERROR_INVALID_PARAMETER},
        {"another bad disposition", "\\file", 6, ERROR_INVALID_PARAMETER},
    };
    // The plain file must exist before the loop, both as the non-directory parent in "\file\f.txt"
    // and as the target of the bad-disposition cases, so that only the disposition is wrong there.
    WriteHost("root/file", "x");
    for (const Case& c : cases) {
        EXPECT_EQ(Open(W(c.name), GENERIC_READ, 0, c.creation), INVALID_HANDLE_VALUE) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST_F(FileTest, TransfersHonourTheHandlesAccess) {
    WriteHost("root/f.txt", "content");
    char buffer[16];
    // Starting at 99 shows that a refused write resets the count to zero rather than leaving it as
    // it was.
    DWORD done = 99;
    // Both handles share reading and writing so they can be open at once; each then tries every
    // transfer its access lacks.
    HANDLE reader = Open(W("\\f.txt"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    HANDLE writer = Open(W("\\f.txt"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(lower().WriteFile(Word(reader), "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(lower().WriteFileWithSeek(Word(reader), "x", 1, &done, nullptr, 0, 0));
    EXPECT_FALSE(lower().SetEndOfFile(Word(reader)));
    EXPECT_FALSE(lower().FlushFileBuffers(Word(reader)));
    EXPECT_FALSE(lower().ReadFile(Word(writer), buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(lower().ReadFileWithSeek(Word(writer), buffer, sizeof(buffer), &done, nullptr, 0, 0));
    // The host content is unchanged, so none of the refused calls wrote anything.
    EXPECT_EQ(ReadHost("root/f.txt"), "content");
    EXPECT_TRUE(Close(reader));
    EXPECT_TRUE(Close(writer));
}

TEST_F(FileTest, ReadsAndWritesAtThePointerAndWithSeek) {
    HANDLE file = Open(W("\\f.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // After the ten-byte write the pointer sits at 10. Writing "ab" at offset 3 then gives
    // "012ab56789" and leaves the pointer at 5, so the rest read is "56789" and the pointer
    // reaches 10.
    Write(file, "0123456789");
    DWORD done = 0;
    ASSERT_TRUE(lower().WriteFileWithSeek(Word(file), "ab", 2, &done, nullptr, 3, 0));
    EXPECT_EQ(done, 2u);
    // A seeking transfer leaves the pointer after what it moved.
    EXPECT_EQ(ReadRest(file), "56789");
    char buffer[8] = {};
    // Reading four bytes at offset 1 gives "12ab" and moves the pointer to 5, not back to 10 where
    // it was before.
    ASSERT_TRUE(lower().ReadFileWithSeek(Word(file), buffer, 4, &done, nullptr, 1, 0));
    EXPECT_EQ(std::string(buffer, done), "12ab");
    EXPECT_EQ(ReadRest(file), "56789");
    // Reading at the end is not an error: it reads nothing.
    ASSERT_TRUE(lower().ReadFile(Word(file), buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(done, 0u);
    // Offset 100 lies past the ten-byte end, yet the read still succeeds with nothing moved.
    ASSERT_TRUE(lower().ReadFileWithSeek(Word(file), buffer, sizeof(buffer), &done, nullptr, 100, 0));
    EXPECT_EQ(done, 0u);
    // The pointer moving and the end setting calls find it there too.
    ASSERT_TRUE(lower().WriteFileWithSeek(Word(file), "Z", 1, &done, nullptr, 7, 0));
    // Writing one byte at offset 7 leaves the pointer at 8, which SetFilePointer reports when
    // asked for FILE_CURRENT with no move.
    EXPECT_EQ(lower().SetFilePointer(Word(file), 0, nullptr, FILE_CURRENT), 8u);
    // Two bytes read at offset 2 leave the pointer at 4, so SetEndOfFile cuts "012ab56Z89" to its
    // first four bytes, "012a".
    ASSERT_TRUE(lower().ReadFileWithSeek(Word(file), buffer, 2, &done, nullptr, 2, 0));
    EXPECT_TRUE(lower().SetEndOfFile(Word(file)));
    EXPECT_TRUE(Close(file));
    EXPECT_EQ(ReadHost("root/f.bin"), "012a");
}

TEST_F(FileTest, FilePointerMethodsAndHighParts) {
    HANDLE file = Open(W("\\f.bin"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    Write(file, "0123456789");
    DWORD_PTR h = Word(file);
    // Tracing the ten-byte file: FILE_BEGIN 2 gives 2, FILE_CURRENT 3 adds up to 5, and FILE_END
    // -1 gives 9, so one byte remains to read.
    EXPECT_EQ(lower().SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    EXPECT_EQ(lower().SetFilePointer(h, 3, nullptr, FILE_CURRENT), 5u);
    EXPECT_EQ(lower().SetFilePointer(h, -1, nullptr, FILE_END), 9u);
    EXPECT_EQ(ReadRest(file), "9");
    // Moving -11 from an end of 10 would land at -1, so the call refuses with ERROR_NEGATIVE_SEEK.
    EXPECT_EQ(lower().SetFilePointer(h, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    // 7 is none of FILE_BEGIN, FILE_CURRENT or FILE_END.
    EXPECT_EQ(lower().SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // 5 GiB: beyond 32 bits, so only with a high part.
    LONG high = 1;
    // High 1 with low 0x40000000 targets 0x140000000, that is 4 GiB plus 1 GiB. The call returns
    // the low 32 bits and writes the high part back.
    EXPECT_EQ(lower().SetFilePointer(h, 0x40000000, &high, FILE_BEGIN), 0x40000000u);
    EXPECT_EQ(high, 1);
    high = 0;
    // A zero move from FILE_CURRENT reads the position back, filling high with 1 even though it
    // was set to 0.
    EXPECT_EQ(lower().SetFilePointer(h, 0, &high, FILE_CURRENT), 0x40000000u);
    EXPECT_EQ(high, 1);
    // Without a high pointer the 5 GiB position can't be returned in 32 bits, so the call reports
    // INVALID_SET_FILE_POINTER.
    EXPECT_EQ(lower().SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    // A negative high part moves backwards.
    high = -1;
    // High -1 with low 0 is a move of -4 GiB, taking the pointer from 5 GiB to 1 GiB: low
    // 0x40000000, high 0.
    EXPECT_EQ(lower().SetFilePointer(h, 0, &high, FILE_CURRENT), 0x40000000u);
    EXPECT_EQ(high, 0);
    EXPECT_TRUE(Close(file));
}

TEST_F(FileTest, SizeEndOfFileAndFlush) {
    HANDLE file = Open(W("\\f.bin"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD_PTR h = Word(file);
    Write(file, "0123456789");
    // high starts at 7, so the check shows that GetFileSize writes zero into it for a ten-byte
    // file.
    DWORD high = 7;
    EXPECT_EQ(lower().GetFileSize(h, &high), 10u);
    EXPECT_EQ(high, 0u);
    EXPECT_TRUE(lower().FlushFileBuffers(h));
    // With the pointer at 4, SetEndOfFile drops "456789" and the size becomes 4.
    lower().SetFilePointer(h, 4, nullptr, FILE_BEGIN);
    EXPECT_TRUE(lower().SetEndOfFile(h));
    EXPECT_EQ(lower().GetFileSize(h, nullptr), 4u);
    // Extending through the pointer, past 4 GiB.
    LONG pointerHigh = 1;
    // High 1 with low 16 is 2^32 + 16 bytes. SetEndOfFile grows the file to that size, and both
    // GetFileSize and the by-handle information then read it back as low 16, high 1.
    lower().SetFilePointer(h, 16, &pointerHigh, FILE_BEGIN);
    EXPECT_TRUE(lower().SetEndOfFile(h));
    EXPECT_EQ(lower().GetFileSize(h, &high), 16u);
    EXPECT_EQ(high, 1u);
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(lower().GetFileInformationByHandle(h, &info));
    EXPECT_EQ(info.nFileSizeHigh, 1u);
    EXPECT_EQ(info.nFileSizeLow, 16u);
    // A regular file carries no directory attribute.
    EXPECT_EQ(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_GE(info.nNumberOfLinks, 1u);
    EXPECT_TRUE(Close(file));
}

TEST_F(FileTest, FileTimesRoundTrip) {
    HANDLE file = Open(W("\\t.txt"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD_PTR h = Word(file);
    // 2009-02-13 23:31:30 UTC and a day later, in whole seconds, which every host keeps.
    const ULONGLONG kWrite = 128790498900000000ull;
    // 864000000000 hundred-nanosecond units are 86400 seconds.
    const ULONGLONG kAccess = kWrite + 864000000000ull;
    // A FILETIME splits the 64-bit count into its low and high 32 bits.
    FILETIME write{static_cast<DWORD>(kWrite), static_cast<DWORD>(kWrite >> 32)};
    FILETIME access{static_cast<DWORD>(kAccess), static_cast<DWORD>(kAccess >> 32)};
    // The creation time is passed as null, so only the access and write times change.
    EXPECT_TRUE(lower().SetFileTime(h, nullptr, &access, &write));
    FILETIME creation{}, gotAccess{}, gotWrite{};
    EXPECT_TRUE(lower().GetFileTime(h, &creation, &gotAccess, &gotWrite));
    EXPECT_EQ(gotWrite.dwLowDateTime, write.dwLowDateTime);
    EXPECT_EQ(gotWrite.dwHighDateTime, write.dwHighDateTime);
    EXPECT_EQ(gotAccess.dwHighDateTime, access.dwHighDateTime);
    EXPECT_EQ(gotAccess.dwLowDateTime, access.dwLowDateTime);
    // The creation time was never set, yet it must still come back filled, with a non-zero high
    // word.
    EXPECT_NE(creation.dwHighDateTime, 0u);
    // Null leaves a time as it is.
    EXPECT_TRUE(lower().SetFileTime(h, nullptr, nullptr, nullptr));
    EXPECT_TRUE(lower().GetFileTime(h, nullptr, nullptr, &gotWrite));
    EXPECT_EQ(gotWrite.dwLowDateTime, write.dwLowDateTime);
    BY_HANDLE_FILE_INFORMATION info{};
    // The by-handle information reports the same write time as GetFileTime.
    EXPECT_TRUE(lower().GetFileInformationByHandle(h, &info));
    EXPECT_EQ(info.ftLastWriteTime.dwLowDateTime, write.dwLowDateTime);
    EXPECT_TRUE(Close(file));

    // A handle opened for reading only may not set times, so the call fails with
    // ERROR_ACCESS_DENIED.
    HANDLE reader = Open(W("\\t.txt"), GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_FALSE(lower().SetFileTime(Word(reader), nullptr, &access, &write));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(Close(reader));
}

// A directory's times set through the volume are the host directory's own.
TEST_F(FileTest, ADirectorysTimesReachTheHost) {
    fs::create_directories(root_ / "dir");
    // FILE_FLAG_BACKUP_SEMANTICS is what lets a directory open here; without it OpenErrors expects
    // ERROR_ACCESS_DENIED for "\dir".
    HANDLE directory = lower().CreateFileW(V(), process_, W("\\dir").c_str(), GENERIC_WRITE, 0, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(directory, INVALID_HANDLE_VALUE) << GetLastError();
    const ULONGLONG kWrite = 132223104000000000ull;  // 2020-01-01 00:00:00 UTC
    const FILETIME write{static_cast<DWORD>(kWrite), static_cast<DWORD>(kWrite >> 32)};
    EXPECT_TRUE(lower().SetFileTime(Word(directory), nullptr, nullptr, &write));
    // Closing first means the host is checked only after the volume has let go of the directory.
    EXPECT_TRUE(Close(directory));
#if defined(_WIN32)
    WIN32_FILE_ATTRIBUTE_DATA host{};
    ASSERT_TRUE(::GetFileAttributesExW(Host("root/dir").c_str(), GetFileExInfoStandard, &host));
    EXPECT_EQ(host.ftLastWriteTime.dwLowDateTime, write.dwLowDateTime);
    EXPECT_EQ(host.ftLastWriteTime.dwHighDateTime, write.dwHighDateTime);
#else
    struct stat host {};
    ASSERT_EQ(stat(Host("root/dir").c_str(), &host), 0);
    // The POSIX check converts the FILETIME: 132223104000000000 / 10^7 is 13222310400 seconds
    // since 1601. Subtracting the 11644473600 seconds between 1601 and 1970 gives 1577836800, with
    // nothing left over for nanoseconds.
    EXPECT_EQ(host.st_mtim.tv_sec, 1577836800);
    EXPECT_EQ(host.st_mtim.tv_nsec, 0);
#endif
}

TEST_F(FileTest, DeviceEntries) {
    HANDLE file = Open(W("\\f"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    // The volume does not serve this control code, so it fails with ERROR_INVALID_FUNCTION.
    EXPECT_FALSE(lower().DeviceIoControl(Word(file), 0x1234, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    // Notify and RegisterFileSystemFunction succeed even with zero and null arguments.
    EXPECT_TRUE(lower().Notify(V(), 0));
    EXPECT_TRUE(lower().RegisterFileSystemFunction(V(), nullptr));
    EXPECT_TRUE(Close(file));
}

TEST_F(FileTest, ClosingTheVolumeClosesWhatIsStillOpen) {
    WriteHost("root/a", "a");
    HANDLE file = Open(W("\\a"), GENERIC_READ, 0, OPEN_EXISTING);
    WIN32_FIND_DATAW data;
    HANDLE search = lower().FindFirstFileW(V(), process_, W("\\*").c_str(), &data);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // Resetting the volume while a file and a search are still open must close them both.
    volume_.reset();
    // The share mode went with the handle: another volume opens the file exclusively.
    std::unique_ptr<HostDirectoryVolume> again = HostDirectoryVolume::Open(root_.u8string());
    ASSERT_TRUE(again);
    const LowerHooks& hooks = *reinterpret_cast<const LowerHooks*>(again->Hooks());
    // Share mode 0 asks for exclusive access, which would conflict with the first handle if that
    // handle were still counted as open.
    HANDLE exclusive = hooks.CreateFileW(hooks.lowerVolume, process_, W("\\a").c_str(), GENERIC_READ | GENERIC_WRITE,
                                         0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(hooks.CloseFile(Word(exclusive)));
}

TEST_F(FileTest, OpeningAVolume) {
    // A missing root fails with ERROR_PATH_NOT_FOUND, and a root that is a plain file fails with
    // ERROR_DIRECTORY.
    EXPECT_FALSE(HostDirectoryVolume::Open((base_ / "missing").u8string()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    WriteHost("plain", "x");
    EXPECT_FALSE(HostDirectoryVolume::Open(Host("plain").u8string()));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_EQ(volume_->Root(), root_.u8string());
    // The hooks table's second word holds the address of the volume itself.
    EXPECT_EQ(volume_->Hooks()[1], reinterpret_cast<DWORD_PTR>(volume_.get()));
    std::string hostPath;
    ASSERT_TRUE(volume_->HostPath(W("\\a\\b.txt").c_str(), &hostPath));
    // HostPath maps each component of the volume name to the matching component under the root.
    EXPECT_EQ(fs::u8path(hostPath), root_ / "a" / "b.txt");
}

}  // namespace
