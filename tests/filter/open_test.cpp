// Opening files: plain files as themselves, packed files through a working
// copy in the volume root, and the faults the open must not pass on.
#include <optional>
#include <set>

#include "filter/packed/packed_format.h"
#include "tests/filter/filter_fixture.h"
#include "tests/support/sample_content.h"

namespace {

using OpenTest = FilterTest;

// Keeps only the CreateFileW entries of the lower layer's log, in call order, so a test can count
// and inspect the opens the filter issued without the reads and closes between them.
std::vector<LoggedCall> CreateCalls(const std::vector<LoggedCall>& log) {
    std::vector<LoggedCall> opens;
    for (const LoggedCall& call : log) {
        if (call.entry == LowerEntry::CreateFileW) {
            opens.push_back(call);
        }
    }
    return opens;
}

TEST_F(OpenTest, APlainFileIsProbedThenOpenedWithTheCallersParameters) {
    lower_.PutFile(W("\\doc.txt"), Bytes("plain text"));
    lower_.EnableLog(true);
    // The caller asks for hidden attributes and shared reading, so only the final open in the log
    // should carry them.
    HANDLE file = MRV_CreateFileW(filter_, process_, WIDE("\\doc.txt"), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_HIDDEN, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<LoggedCall> opens = CreateCalls(lower_.Log());
    // Exactly two opens, a probe and a final one. A plain file gets no working copy, so there is
    // no third create.
    ASSERT_EQ(opens.size(), 2u);
    // Probe: read access, exclusive, existing only. Final: the caller's own.
    EXPECT_EQ(opens[0].names, std::vector<WString>{W("\\doc.txt")});
    // Each logged call's numbers are access, share mode, disposition and flags, in that order.
    EXPECT_EQ(opens[0].numbers, (std::vector<ULONGLONG>{GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL}));
    EXPECT_EQ(opens[1].names, std::vector<WString>{W("\\doc.txt")});
    EXPECT_EQ(opens[1].numbers,
              (std::vector<ULONGLONG>{GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_HIDDEN}));
    // An empty work name marks a record that reads the stored file directly.
    EXPECT_EQ(Record(file)->workName[0], 0);
    // The record wraps the handle returned by the final open, not the probe's.
    EXPECT_EQ(Record(file)->lowerHandle, opens[1].result);
    EXPECT_EQ(Record(file)->process, reinterpret_cast<DWORD_PTR>(process_));
    EXPECT_EQ(Record(file)->disk, 0xD15Cu);
    EXPECT_EQ(ReadRest(file), Bytes("plain text"));
    EXPECT_TRUE(Close(file));
}

TEST_F(OpenTest, APackedFileOpensAsAWorkingCopyWithItsTimesAndAttributes) {
    const std::vector<BYTE> content = SampleText(50000);
    lower_.PutFile(W("\\dir\\book.txt"), {});  // needs its directory
    lower_.PutDirectory(W("\\dir"));
    lower_.PutFile(W("\\dir\\book.txt"), PackedImage(content), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    // Each time gets its own low part, so the reads through GetFileTime below show which stored
    // time landed in which slot of the working copy.
    lower_.SetTimes(W("\\dir\\book.txt"), FILETIME{11, 1}, FILETIME{22, 2}, FILETIME{33, 3});
    lower_.EnableLog(true);
    HANDLE file = MRV_CreateFileW(filter_, process_, WIDE("\\dir\\book.txt"), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    std::vector<LoggedCall> opens = CreateCalls(lower_.Log());
    // Three opens: the probe on the stored name, the creation of the working copy, and its reopen
    // with the caller's access.
    ASSERT_EQ(opens.size(), 3u);
    const WString work = Record(file)->workName;
    EXPECT_EQ(work.compare(0, 4, WIDE("\\TMP")), 0);  // in the volume root, whatever the stored file's directory
    EXPECT_EQ(opens[1].names, std::vector<WString>{work});
    // The working copy is made with write access only and CREATE_NEW, so an existing file of that
    // name is never overwritten.
    EXPECT_EQ(opens[1].numbers, (std::vector<ULONGLONG>{GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL}));
    EXPECT_EQ(opens[2].names, std::vector<WString>{work});
    EXPECT_EQ(opens[2].numbers,
              (std::vector<ULONGLONG>{GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL}));
    // The record still holds the stored name, which ties the working copy back to the file it came
    // from.
    EXPECT_EQ(WString(Record(file)->path), W("\\dir\\book.txt"));

    EXPECT_EQ(TemporaryFiles(), std::vector<WString>{work});
    // The stored file's attributes are copied onto the working copy.
    EXPECT_EQ(lower_.Attributes(work), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    FILETIME creation, access, write;
    ASSERT_TRUE(MRV_GetFileTime(Word(file), &creation, &access, &write));
    EXPECT_EQ(creation.dwLowDateTime, 11u);
    EXPECT_EQ(access.dwLowDateTime, 22u);
    EXPECT_EQ(write.dwLowDateTime, 33u);

    // Through the handle: the unpacked size and content. By name: the stored file.
    EXPECT_EQ(MRV_GetFileSize(Word(file), nullptr), content.size());
    EXPECT_EQ(ReadRest(file), content);
    WIN32_FIND_DATAW data{};
    HANDLE search = MRV_FindFirstFileW(filter_, process_, WIDE("\\dir\\book.txt"), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // Search data reports the stored size, that of the packed image, not the 50000 unpacked bytes.
    EXPECT_EQ(data.nFileSizeLow, PackedImage(content).size());
    MRV_FindClose(Word(search));

    EXPECT_TRUE(Close(file));
    // Closing the handle deletes its working copy.
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_EQ(lower_.Content(W("\\dir\\book.txt")), PackedImage(content));  // read only: untouched
}

TEST_F(OpenTest, MissingFilesFollowTheCallersDisposition) {
    struct Case {
        DWORD creation;
        bool opens;
    } cases[] = {{OPEN_EXISTING, false}, {TRUNCATE_EXISTING, false}, {OPEN_ALWAYS, true}, {CREATE_NEW, true},
                 {CREATE_ALWAYS, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.creation);
        // Only the two dispositions that need an existing file fail. The three that may create one
        // succeed and leave a file behind.
        HANDLE file = Open(W("\\new.txt"), GENERIC_READ | GENERIC_WRITE, 0, c.creation);
        if (!c.opens) {
            EXPECT_EQ(file, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
            continue;
        }
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // A file that the final open has just made is plain, so it has no working copy.
        EXPECT_EQ(Record(file)->workName[0], 0);
        Close(file);
        EXPECT_TRUE(lower_.Exists(W("\\new.txt")));
        lower_.Restart();
        // Deleting the file lets the next case meet a missing name again.
        MRV_DeleteFileW(filter_, WIDE("\\new.txt"));
    }
    // No case, whether it fails or not, leaves a lower handle open.
    EXPECT_EQ(lower_.OpenHandles(), 0u);
}

TEST_F(OpenTest, CreateNewOnAPackedFileFailsAndLeavesNoWorkingCopy) {
    lower_.PutFile(W("\\p"), PackedImage(Bytes("content")));
    // The final open refuses the existing name after a working copy has been made. That copy must
    // be removed, and its removal must not replace the error.
    HANDLE file = Open(W("\\p"), GENERIC_WRITE, 0, CREATE_NEW);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);  // the final open's error, not the clean-up's
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_EQ(lower_.Content(W("\\p")), PackedImage(Bytes("content")));
}

TEST_F(OpenTest, TruncatingAPackedFileEmptiesOnlyTheWorkingCopy) {
    for (DWORD creation : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        // The stored file is put back each round, since either disposition could have emptied it.
        lower_.PutFile(W("\\p"), PackedImage(Bytes("content")));
        HANDLE file = Open(W("\\p"), GENERIC_READ | GENERIC_WRITE, 0, creation);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // The truncation applies to the working copy, so the handle sees zero bytes at once.
        EXPECT_EQ(MRV_GetFileSize(Word(file), nullptr), 0u);
        EXPECT_TRUE(Close(file));  // nothing written: the stored file keeps its content
        EXPECT_EQ(lower_.Content(W("\\p")), PackedImage(Bytes("content")));
        EXPECT_TRUE(TemporaryFiles().empty());
    }
}

// Files that start like a packed header but are under six bytes cannot hold one. They are read
// back byte for byte, with no working copy.
TEST_F(OpenTest, ShortAndMagicOnlyFilesArePlain) {
    const std::vector<std::vector<BYTE>> contents = {
        {}, {0x24}, {0x24, 0xA1}, {0x24, 0xA1, 1, 2, 3},  // shorter than the 6-byte header
    };
    for (const std::vector<BYTE>& content : contents) {
        lower_.PutFile(W("\\s"), content);
        EXPECT_EQ(Load(W("\\s")), content) << content.size();
        EXPECT_TRUE(TemporaryFiles().empty());
    }
}

// Placed on the volume by other means (the filter itself never stores such
// content plain): the open fails with a clear error, and the file can still
// be deleted.
TEST_F(OpenTest, APlainFileThatBeginsWithTheMagicIsTakenForPackedAndCanBeDeleted) {
    lower_.PutFile(W("\\odd.txt"), Bytes("$\xA1 is not a zlib stream at all"));
    EXPECT_EQ(Open(W("\\odd.txt")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_EQ(lower_.Content(W("\\odd.txt")), Bytes("$\xA1 is not a zlib stream at all"));
    // Deleting needs no unpacking, so the file that failed to open can still be removed.
    EXPECT_TRUE(MRV_DeleteFileW(filter_, WIDE("\\odd.txt")));
    EXPECT_FALSE(lower_.Exists(W("\\odd.txt")));
}

TEST_F(OpenTest, DamagedPackedFilesFailTheOpenAndTouchNothing) {
    const std::vector<BYTE> content = SampleText(30000);
    const std::vector<BYTE> image = PackedImage(content);
    // Rewrites the unpacked length that the header states, in the four bytes from offset 2 after
    // the two magic bytes, and leaves the stream as it was.
    auto withLength = [&](DWORD stated) {
        std::vector<BYTE> changed = image;
        EncodeUnpackedLength(stated, changed.data() + 2);
        return changed;
    };
    std::vector<BYTE> flipped = image;
    // Flipping one bit in the middle of the image damages the compressed stream while the header
    // stays intact.
    flipped[image.size() / 2] ^= 0x40;
    // Dropping the last 10 bytes cuts the stream before its end.
    std::vector<BYTE> cut(image.begin(), image.begin() + static_cast<long>(image.size() - 10));
    struct Case {
        const char* what;
        std::vector<BYTE> stored;
        DWORD error;
    } cases[] = {
        {"damaged stream", flipped, ERROR_FILE_CORRUPT},
        {"cut short", cut, ERROR_FILE_CORRUPT},
        {"holds more than stated", withLength(29999), ERROR_FILE_CORRUPT},
        {"claims more than deflate can expand to", withLength(0xFFFFFFF0u), ERROR_FILE_CORRUPT},
        {"a header and no stream", {0x24, 0xA1, 0, 0, 0, 0}, ERROR_FILE_CORRUPT},
        {"a header stating content and no stream", {0x24, 0xA1, 5, 0, 0, 0}, ERROR_FILE_CORRUPT},
    };
    // Stating 29999 when the stream gives 30000 fails, as does stating far more than the stream
    // could expand to. A header alone fails even when it states zero bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lower_.PutFile(W("\\bad"), c.stored);
        EXPECT_EQ(Open(W("\\bad"), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_TRUE(TemporaryFiles().empty());
        // The stored bytes stay as they were, and no handle survives the failed open.
        EXPECT_EQ(lower_.Content(W("\\bad")), c.stored);
        EXPECT_EQ(lower_.OpenHandles(), 0u);
    }
}

TEST_F(OpenTest, AStreamShorterThanItsHeaderGivesTheBytesProduced) {
    std::vector<BYTE> image = PackedImage(Bytes("twelve bytes"));
    // The header states 1000 bytes while the stream gives only 12. Stating too few fails above,
    // but stating too many yields the 12 bytes produced.
    EncodeUnpackedLength(1000, image.data() + 2);
    lower_.PutFile(W("\\short"), image);
    EXPECT_EQ(Load(W("\\short")), Bytes("twelve bytes"));
}

TEST_F(OpenTest, AnEmptyPackedFileGivesAnEmptyWorkingCopy) {
    lower_.PutFile(W("\\empty"), PackedImage({}));
    HANDLE file = Open(W("\\empty"), GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Even empty content gets a working copy, unlike a bare header, which fails because it has no
    // stream.
    EXPECT_NE(Record(file)->workName[0], 0);
    EXPECT_EQ(MRV_GetFileSize(Word(file), nullptr), 0u);
    Close(file);
}

TEST_F(OpenTest, NamesThatDoNotFitTheRecordAreRefused) {
    // 254 units, counting the leading backslash, is the longest name accepted here, and one unit
    // more is refused.
    WString longest(254, 'a');
    longest[0] = '\\';
    lower_.PutFile(longest, Bytes("fits"));
    EXPECT_EQ(Load(longest), Bytes("fits"));
    lower_.EnableLog(true);
    EXPECT_EQ(Open(longest + W("b")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_TRUE(lower_.Log().empty());  // nothing reached the lower layer
}

// A probe that cannot tell whether the stored file is packed fails the open
// with the lower layer's error before anything is made: no working copy, no
// new file, the stored bytes as they were, and nothing handed out of them.
TEST_F(OpenTest, AProbeThatCannotTellTheFormFailsTheOpenWithTheLowerError) {
    const std::vector<BYTE> content = SampleText(5000);
    const std::vector<BYTE> packed = PackedImage(content);
    // Failing the first ReadFile hits the probe's read of the leading bytes, and failing the first
    // CreateFileW hits the probe's open.
    const std::set<LowerEntry> probeRead = {LowerEntry::ReadFile};
    const std::set<LowerEntry> probeOpen = {LowerEntry::CreateFileW};
    struct Case {
        const char* what;
        std::optional<std::vector<BYTE>> stored;
        std::set<LowerEntry> failing;
        DWORD error;
        DWORD creation;
    } cases[] = {
        {"reading a packed file's magic fails", packed, probeRead, ERROR_READ_FAULT, OPEN_EXISTING},
        {"reading a packed file's magic fails, open always", packed, probeRead, ERROR_GEN_FAILURE, OPEN_ALWAYS},
        {"reading a plain file's first bytes fails", content, probeRead, ERROR_NOT_READY, OPEN_EXISTING},
        {"probing a packed file is denied", packed, probeOpen, ERROR_ACCESS_DENIED, OPEN_EXISTING},
        {"probing a packed file meets an I/O error", packed, probeOpen, ERROR_GEN_FAILURE, OPEN_ALWAYS},
        {"probing a missing name meets an I/O error", std::nullopt, probeOpen, ERROR_READ_FAULT, OPEN_ALWAYS},
        {"probing a missing name is denied", std::nullopt, probeOpen, ERROR_ACCESS_DENIED, CREATE_ALWAYS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left. When nothing is there, the call fails and that
        // failure is ignored.
        MRV_DeleteFileW(filter_, WIDE("\\f"));
        if (c.stored) {
            lower_.PutFile(W("\\f"), *c.stored);
        }
        // A snapshot of the volume's names, compared after the open to show that nothing was made.
        const std::vector<WString> before = lower_.Files();
        // The probe's own call: the first of its kind in the open.
        Arm({c.what, Fault{1, false, c.failing, {}, c.error}, 0, 0});
        HANDLE file = Open(W("\\f"), GENERIC_READ | GENERIC_WRITE, 0, c.creation);
        // Taken at once, before Disarm and the checks can change the thread's last error.
        const DWORD error = GetLastError();
        // The fault fired exactly once, so the failing call was the probe's.
        EXPECT_EQ(lower_.Injected(), 1u);
        Disarm();
        EXPECT_EQ(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(error, c.error);
        if (file != INVALID_HANDLE_VALUE) {
            Close(file);  // so that the next case is judged on its own
        }
        EXPECT_EQ(lower_.Files(), before);  // no working copy, no file made
        // Content gives no value for a missing name, so the missing cases expect the name to stay
        // missing, even for OPEN_ALWAYS and CREATE_ALWAYS.
        EXPECT_EQ(lower_.Content(W("\\f")), c.stored);
        EXPECT_EQ(lower_.OpenHandles(), 0u);
        if (c.stored) {
            EXPECT_EQ(Load(W("\\f")), content);  // the next open finds it as it was
        }
    }
}

// A missing file (or directory on the way) and a file another handle holds
// are still left to the final open with the caller's own parameters.
TEST_F(OpenTest, AMissingOrHeldFileLeavesTheDecisionToTheFinalOpen) {
    // Marks a case in which no other handle is opened before the test's own.
    constexpr DWORD kNoHolder = 0xFFFFFFFFu;
    const std::vector<BYTE> plain = Bytes("plain text");
    const std::vector<BYTE> packed = PackedImage(Bytes("packed"));
    struct Case {
        const char* what;
        const WCHAR* name;
        std::optional<std::vector<BYTE>> stored;
        DWORD holderShare;  // kNoHolder: nothing else holds the file
        DWORD share;
        DWORD creation;
        DWORD error;  // NO_ERROR: the open succeeds and reads `stored`
    } cases[] = {
        {"missing, created", WIDE("\\f"), std::nullopt, kNoHolder, 0, OPEN_ALWAYS, NO_ERROR},
        {"missing, not created", WIDE("\\f"), std::nullopt, kNoHolder, 0, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"in a missing directory", WIDE("\\none\\f"), std::nullopt, kNoHolder, 0, OPEN_ALWAYS,
         ERROR_PATH_NOT_FOUND},
        {"held by a reader that shares reading", WIDE("\\f"), plain, FILE_SHARE_READ, FILE_SHARE_READ, OPEN_EXISTING,
         NO_ERROR},
        {"packed, held alone", WIDE("\\f"), packed, 0, FILE_SHARE_READ, OPEN_EXISTING, ERROR_SHARING_VIOLATION},
    };
    // The lower layer's own entry points, used to hold the file without going through the filter.
    const LowerHooks& hooks = *reinterpret_cast<const LowerHooks*>(lower_.Hooks());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MRV_DeleteFileW(filter_, WIDE("\\f"));
        if (c.stored) {
            lower_.PutFile(c.name, *c.stored);
        }
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (c.holderShare != kNoHolder) {
            // Another handle on the stored file, through the lower layer.
            holder = hooks.CreateFileW(lower_.VolumeWord(), nullptr, c.name, GENERIC_READ, c.holderShare, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        }
        // A holder that shares only reading cannot admit the probe's exclusive request, yet the
        // open goes on, and the final open, which shares reading like the holder, decides. A
        // holder that shares nothing makes the final open fail with a sharing violation.
        HANDLE file = Open(c.name, GENERIC_READ, c.share, c.creation);
        if (c.error != NO_ERROR) {
            EXPECT_EQ(file, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), c.error);
        } else {
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            EXPECT_EQ(Record(file)->workName[0], 0);
            // A missing file created by OPEN_ALWAYS reads back empty.
            EXPECT_EQ(ReadRest(file), c.stored.value_or(std::vector<BYTE>{}));
            EXPECT_TRUE(Close(file));
        }
        if (holder != INVALID_HANDLE_VALUE) {
            // The holder is closed through the lower layer before the handle count is checked.
            hooks.CloseFile(reinterpret_cast<DWORD_PTR>(holder));
        }
        EXPECT_TRUE(TemporaryFiles().empty());
        std::optional<std::vector<BYTE>> expected = c.stored;
        // The one successful case without stored content is the one whose final open created the
        // file, which must then exist and be empty.
        if (!expected && c.error == NO_ERROR) {
            expected = std::vector<BYTE>{};  // made by the final open
        }
        EXPECT_EQ(lower_.Content(c.name), expected);
        EXPECT_EQ(lower_.OpenHandles(), 0u);
    }
}

TEST_F(OpenTest, TwoHandlesOnOnePackedFileHaveTwoWorkingCopies) {
    lower_.PutFile(W("\\shared"), PackedImage(Bytes("original")));
    HANDLE first = Open(W("\\shared"));
    HANDLE second = Open(W("\\shared"));
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    // Each open of a packed file unpacks into its own temporary file.
    EXPECT_NE(WString(Record(first)->workName), WString(Record(second)->workName));
    EXPECT_EQ(TemporaryFiles().size(), 2u);
    // Write may stop with a fatal failure of its own, and this stops the test here too.
    ASSERT_NO_FATAL_FAILURE(Write(first, Bytes("FIRST")));
    EXPECT_EQ(ReadRest(second), Bytes("original"));  // not seen through the other
    Close(first);
    Close(second);
}

TEST_F(OpenTest, AReadOnlyPackedFileOpensForReadingOnly) {
    // The read-only attribute is copied to the working copy, so reopening that copy with write
    // access is denied.
    lower_.PutFile(W("\\ro"), PackedImage(Bytes("locked")), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Open(W("\\ro"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(TemporaryFiles().empty());  // the read-only working copy was deleted all the same
    // Asking only for reading still works on the same stored file.
    EXPECT_EQ(Load(W("\\ro")), Bytes("locked"));
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(OpenTest, AWorkingCopyThatCannotBeMadeWholeFailsTheOpen) {
    const std::vector<BYTE> content = SampleText(10000);
    const std::vector<BYTE> image = PackedImage(content);
    // As in the probe test, the first number of a Fault picks which call of the listed kind fails.
    // The probe takes the first CreateFileW and the first ReadFile, so the working copy's create
    // is the second CreateFileW, and the header and stream reads are the second and third
    // ReadFile.
    const LowerFailure cases[] = {
        {"creating it fails", Fault{2, false, {LowerEntry::CreateFileW}, {}, ERROR_DISK_FULL}, 0, 0},
        {"writing it fails", Fault{1, false, {LowerEntry::WriteFile}, {}, ERROR_DISK_FULL}, 0, 0},
        {"closing it fails", Fault{2, false, {LowerEntry::CloseFile}, {}, ERROR_DISK_FULL}, 0, 0},
        {"the size query fails", Fault{1, false, {LowerEntry::GetFileSize}, {}, ERROR_GEN_FAILURE}, 0, 0},
        {"reading the header fails", Fault{2, false, {LowerEntry::ReadFile}, {}, ERROR_GEN_FAILURE}, 0, 0},
        {"reading the stream fails", Fault{3, false, {LowerEntry::ReadFile}, {}, ERROR_GEN_FAILURE}, 0, 0},
        {"reads come up short", Fault{0, false, {}, {}, ERROR_GEN_FAILURE}, 3, 0},
        {"the write comes up short", Fault{0, false, {}, {}, ERROR_GEN_FAILURE}, 0, 100},
    };
    for (const LowerFailure& c : cases) {
        SCOPED_TRACE(c.what);
        lower_.PutFile(W("\\p"), image);
        Arm(c);
        EXPECT_EQ(Open(W("\\p"), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
        Disarm();
        // Whichever step fails, the partial working copy is removed, the stored image stays as it
        // was and no lower handle remains.
        EXPECT_TRUE(TemporaryFiles().empty());
        EXPECT_EQ(lower_.Content(W("\\p")), image);
        EXPECT_EQ(lower_.OpenHandles(), 0u);
    }
}

}  // namespace
