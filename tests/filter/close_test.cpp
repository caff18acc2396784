// Closing handles: every outcome of a close, the order of the replacement's
// lower calls, and what the settings decide.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "filter/packed/packed_format.h"
#include "tests/filter/filter_fixture.h"
#include "tests/support/sample_content.h"
#include "tests/support/settings_seed.h"

namespace {

using CloseTest = FilterTest;

// kOld is 34 bytes and kNew is 38, so kNew written from offset 0 covers all of kOld. An in-place
// write therefore leaves exactly kNew, with no tail of the old content.
const std::vector<BYTE> kOld = Bytes("the old content of the stored file");
// Its first word is upper case, so it differs from kOld at the very first byte and no prefix of
// the old content can pass for the new one.
const std::vector<BYTE> kNew = Bytes("NEW CONTENT written through the handle");

// Its countdown is 0, and the loop in the flush test injects a fault only when the countdown is
// nonzero. So cases carrying kNoFault run with no fault, and the short-read and short-write cases
// rely on their counts instead.
const Fault kNoFault{0, false, {}, {}, 0};

// Refuses DeleteFileW on the given name only, with ERROR_ACCESS_DENIED. Rows with deleteRefused
// arm it just before Close, so the open and the write are never affected.
Fault DeleteRefused(const WString& name) {
    return Fault{1, true, {LowerEntry::DeleteFileW}, name, ERROR_ACCESS_DENIED};
}

// One row of the close table: the stored file's form, the settings and what the handle did, then
// what the close must return and leave stored.
struct Outcome {
    const char* what;
    bool packedBefore;       // the stored file is packed (a working copy is made)
    bool modify;             // the handle writes kNew over the content
    // std::nullopt removes the settings key entirely instead of seeding values. The last row shows
    // that a missing key behaves like compression off.
    std::optional<DWORD> enable;
    // Rows with 12 are the ones labelled "packing fails" and rows with 9 pack, so this table
    // relies on 12 being a level packing cannot use.
    DWORD level;
    bool deleteRefused;      // the lower layer refuses to delete the stored file
    bool packedAfter;
    bool newContent;         // the stored file holds kNew afterwards (else kOld)
    // What Close must return. Only the two rows with both a refused delete and a working copy
    // expect FALSE.
    BOOL result;
};

// Example from the table: on a plain file with compression on, a refused delete still returns TRUE
// and leaves kNew plain, because the handle already wrote the stored file in place. With a working
// copy, the same refusal returns FALSE and keeps the packed old content.
TEST_F(CloseTest, EveryOutcomeOfAClose) {
    const Outcome outcomes[] = {
        {"not modified, no working copy", false, false, 1, 9, false, false, false, TRUE},
        {"not modified, working copy", true, false, 1, 9, false, true, false, TRUE},
        {"compression off, no working copy", false, true, 0, 9, false, false, true, TRUE},
        {"compression off, working copy moved in", true, true, 0, 9, false, false, true, TRUE},
        {"compression off, stored file not deletable", true, true, 0, 9, true, true, false, FALSE},
        {"packing fails, no working copy", false, true, 1, 12, false, false, true, TRUE},
        {"packing fails, working copy moved in", true, true, 1, 12, false, false, true, TRUE},
        {"packing fails, stored file not deletable", true, true, 1, 12, true, true, false, FALSE},
        {"packed, plain before", false, true, 1, 9, false, true, true, TRUE},
        {"packed, packed before", true, true, 5, 9, false, true, true, TRUE},
        {"packed, not deletable, no working copy", false, true, 1, 9, true, false, true, TRUE},
        {"packed, not deletable, working copy", true, true, 1, 9, true, true, false, FALSE},
        {"key missing: compression off", true, true, std::nullopt, 9, false, false, true, TRUE},
    };
    // Every row reuses the one fixture, so each row re-puts the file and re-seeds the settings.
    // The checks at the end of the loop ensure a row leaves no temporary file or open handle
    // behind for the next row.
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.what);
        // A packed image makes the open work on a copy; plain bytes are written in place.
        lower_.PutFile(W("\\f.txt"), o.packedBefore ? PackedImage(kOld) : kOld);
        if (o.enable) {
            SeedSettings(*o.enable, o.level);
        } else {
            RemoveSettingsKey();
        }
        // Read and write access, share mode 0, and OPEN_EXISTING, so the file put just above is
        // opened and not recreated.
        HANDLE file = Open(W("\\f.txt"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        if (o.modify) {
            ASSERT_NO_FATAL_FAILURE(Write(file, kNew));
        }
        if (o.deleteRefused) {
            // Armed after the write, so only the close's delete of the stored file can meet it.
            lower_.Inject(DeleteRefused(W("\\f.txt")));
        }
        EXPECT_EQ(Close(file), o.result);
        // Cleared before the checks, so the reads below see the lower layer without the injected
        // refusal.
        lower_.ClearFaults();
        EXPECT_EQ(StoredPacked(W("\\f.txt")), o.packedAfter);
        // A handle on a plain file writes over the start of the old content.
        std::vector<BYTE> expected = o.newContent ? kNew : kOld;
        // Rows that end packed still expect kNew here, so StoredContent is compared as content,
        // not as stored bytes.
        EXPECT_EQ(StoredContent(W("\\f.txt")), expected);
        // This holds for the FALSE rows as well: a refused delete leaves the packed old file and
        // no working copy holding kNew.
        EXPECT_TRUE(TemporaryFiles().empty());
        EXPECT_EQ(lower_.OpenHandles(), 0u);
    }
}

// The lines of the log that change what is stored, in order.
std::vector<std::string> Settling(const std::vector<LoggedCall>& log) {
    // Keeps only the calls that remove, rename or flush files, in log order, so the tests can
    // compare the sequence of the replacement.
    std::vector<std::string> lines;
    for (const LoggedCall& call : log) {
        if (call.entry == LowerEntry::DeleteFileW || call.entry == LowerEntry::MoveFileW ||
            call.entry == LowerEntry::FlushFileBuffers) {
            // A flush is logged with no names, so its line is the entry name and a trailing space,
            // as in "FlushFileBuffers ".
            lines.push_back(EntryName(call.entry) + std::string(" ") + ToUtf8(call.names.empty() ? WString() : call.names[0]));
        }
    }
    return lines;
}

// One flush per written file: the new copy's, not the working copy's that
// the new copy replaces.
TEST_F(CloseTest, AReplacementIsFlushedThenDeleteThenMove) {
    // No settings are seeded here, and the close still packs: the log below shows a move of a new
    // copy that is not the working copy.
    lower_.PutFile(W("\\p"), PackedImage(kOld));
    HANDLE file = Open(W("\\p"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string work = ToUtf8(WString(Record(file)->workName));
    ASSERT_NO_FATAL_FAILURE(Write(file, kNew));
    // Logging starts after the open and the write, so the log holds only the close's calls.
    lower_.EnableLog(true);
    ASSERT_TRUE(Close(file));
    std::vector<LoggedCall> log = lower_.Log();
    std::string newCopy;
    // The last move's first name is its source, which is the new copy being renamed onto the
    // stored name.
    for (const LoggedCall& call : log) {
        if (call.entry == LowerEntry::MoveFileW) {
            newCopy = ToUtf8(call.names[0]);
        }
    }
    ASSERT_FALSE(newCopy.empty());
    EXPECT_NE(newCopy, work);
    // The stored file is deleted only after the single flush, the new copy then takes its name,
    // and the working copy is deleted last, once the content is already in place.
    EXPECT_EQ(Settling(log), (std::vector<std::string>{"FlushFileBuffers ", "DeleteFileW \\p",
                                                       "MoveFileW " + newCopy, "DeleteFileW " + work}));
    EXPECT_EQ(StoredContent(W("\\p")), kNew);
}

TEST_F(CloseTest, APlainReplacementMovesTheWorkingCopyIn) {
    // Compression off: the working copy itself is renamed onto the stored name. There is no new
    // copy, so there are three settling calls and no trailing delete.
    SeedSettings(0, 9);
    lower_.PutFile(W("\\p"), PackedImage(kOld));
    HANDLE file = Open(W("\\p"));
    const std::string work = ToUtf8(WString(Record(file)->workName));
    ASSERT_NO_FATAL_FAILURE(Write(file, kNew));
    lower_.EnableLog(true);
    ASSERT_TRUE(Close(file));
    EXPECT_EQ(Settling(lower_.Log()),
              (std::vector<std::string>{"FlushFileBuffers ", "DeleteFileW \\p", "MoveFileW " + work}));
    EXPECT_EQ(lower_.Content(W("\\p")), kNew);
}

// The working copy's flush before a plain replacement: through a handle
// opened for writing it, whatever the caller's access, and honoured. The
// stored file goes only once the copy that replaces it is present and flushed.
TEST_F(CloseTest, APlainReplacementDeletesTheStoredFileOnlyOnceItsWorkingCopyIsFlushed) {
    // One way the flush before a plain replacement can go. onCopy points the fault at the working
    // copy's name, which is known only after the open.
    struct Case {
        const char* what;
        DWORD access;
        Fault fault;  // on the working copy's name when `onCopy`
        bool onCopy;
        BOOL result;
    } cases[] = {
        {"the caller's handle reads only", GENERIC_READ, kNoFault, false, TRUE},
        {"the caller's handle writes", GENERIC_READ | GENERIC_WRITE, kNoFault, false, TRUE},
        {"the working copy is gone", GENERIC_READ | GENERIC_WRITE, Fault{1, true, {}, {}, ERROR_FILE_NOT_FOUND}, true,
         FALSE},
        {"the flush fails", GENERIC_READ | GENERIC_WRITE,
         Fault{1, false, {LowerEntry::FlushFileBuffers}, {}, ERROR_GEN_FAILURE}, false, FALSE},
        {"the flushing handle's close fails", GENERIC_READ | GENERIC_WRITE,
         Fault{2, false, {LowerEntry::CloseFile}, {}, ERROR_GEN_FAILURE}, false, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeedSettings(0, 9);
        lower_.PutFile(W("\\p"), PackedImage(kOld));
        HANDLE file = Open(W("\\p"), c.access, 0, OPEN_EXISTING);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const WString work = Record(file)->workName;
        // A read-only caller cannot write, so that case marks the handle modified through the
        // flush call instead.
        const bool writes = (c.access & GENERIC_WRITE) != 0;
        if (writes) {
            ASSERT_NO_FATAL_FAILURE(Write(file, kNew));
        } else {
            MRV_FlushFileBuffers(Word(file));  // a write-type call: the handle counts as modified
        }
        // The case's fault is copied so that naming the working copy does not touch the shared
        // table.
        Fault fault = c.fault;
        if (c.onCopy) {
            fault.name = work;
        }
        if (fault.countdown != 0) {
            lower_.Inject(fault);
        }
        // The log is cleared as well as enabled, so a case sees none of the earlier cases' calls.
        lower_.ClearLog();
        lower_.EnableLog(true);
        EXPECT_EQ(Close(file), c.result);
        lower_.EnableLog(false);
        lower_.ClearFaults();
        lower_.Restart();  // handles a failed close left open

        // The read-only case never wrote, so its content stays kOld, now stored plain because
        // compression is off.
        const std::vector<BYTE> handleContent = writes ? kNew : kOld;
        if (c.result) {
            EXPECT_EQ(lower_.Content(W("\\p")), handleContent);
            EXPECT_TRUE(TemporaryFiles().empty());
            // The last flush before the delete succeeded, on a handle opened
            // for writing the working copy.
            const std::vector<LoggedCall> log = lower_.Log();
            // The value returned by the latest CreateFileW of the working copy with write access,
            // that is, the handle a flush must use.
            DWORD_PTR writer = 0;
            bool flushed = false;
            for (const LoggedCall& call : log) {
                if (call.entry == LowerEntry::CreateFileW && call.names[0] == work && (call.numbers[0] & GENERIC_WRITE)) {
                    writer = static_cast<DWORD_PTR>(call.result);
                } else if (call.entry == LowerEntry::FlushFileBuffers) {
                    // Reassigned at every flush, so only the last flush before the delete counts.
                    // It must be on the writer handle and must have succeeded.
                    flushed = call.first == writer && call.result != 0;
                } else if (call.entry == LowerEntry::DeleteFileW && call.names[0] == W("\\p")) {
                    // Calls after the stored file's delete do not matter for this check.
                    break;
                }
            }
            EXPECT_TRUE(flushed);
        } else {
            // The stored file is untouched, and the handle's content stays
            // under its temporary name where the copy still exists.
            EXPECT_EQ(lower_.Content(W("\\p")), PackedImage(kOld));
            // When the fault made the copy vanish, there is no copy left to check under its name.
            if (!c.onCopy) {
                EXPECT_EQ(TemporaryFiles(), std::vector<WString>{work});
                EXPECT_EQ(lower_.Content(work), handleContent);
            }
        }
        // Any leftovers are deleted through the filter, so the next case starts with no temporary
        // file.
        for (const WString& name : TemporaryFiles()) {
            MRV_DeleteFileW(filter_, name.c_str());
        }
    }
}

// The close's two lower opens: the source read exclusively, and a fresh new
// copy; the new copy then takes the stored file's attributes as they stand
// at the close, not the working copy's.
TEST_F(CloseTest, TheCloseOpensItsSourceAndAFreshNewCopyWhichTakesTheStoredFilesAttributes) {
    // Stored packed with FILE_ATTRIBUTE_ARCHIVE, so the change made below is distinguishable from
    // the original attributes.
    lower_.PutFile(W("\\a"), PackedImage(kOld), FILE_ATTRIBUTE_ARCHIVE);
    HANDLE file = Open(W("\\a"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const WString work = Record(file)->workName;
    ASSERT_NO_FATAL_FAILURE(Write(file, kNew));
    const DWORD changed = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM;
    // Changed through the filter while the handle is still open. The close must carry these
    // attributes, not the ones from the open.
    ASSERT_TRUE(MRV_SetFileAttributesW(filter_, WIDE("\\a"), changed));
    lower_.EnableLog(true);
    ASSERT_TRUE(Close(file));
    std::vector<LoggedCall> opens;
    WString attributed;
    for (const LoggedCall& call : lower_.Log()) {
        if (call.entry == LowerEntry::CreateFileW) {
            opens.push_back(call);
        } else if (call.entry == LowerEntry::SetFileAttributesW) {
            attributed = call.names[0];
            EXPECT_EQ(call.numbers, std::vector<ULONGLONG>{changed});
        }
    }
    // Exactly two lower opens during the close: the first reads the source and the second creates
    // the new copy.
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].names, std::vector<WString>{work});
    // Read access, share mode 0 and OPEN_EXISTING on the working copy: the source must already
    // exist and is held exclusively while it is read.
    EXPECT_EQ(opens[0].numbers, (std::vector<ULONGLONG>{GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL}));
    EXPECT_EQ(opens[1].names[0].compare(0, 4, WIDE("\\TMP")), 0);
    EXPECT_NE(opens[1].names[0], work);
    // CREATE_NEW makes the open fail rather than overwrite a file that already has that name.
    EXPECT_EQ(opens[1].numbers, (std::vector<ULONGLONG>{GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL}));
    // The attributes go onto the new copy, before it takes the stored name.
    EXPECT_EQ(attributed, opens[1].names[0]);
    EXPECT_EQ(lower_.Attributes(W("\\a")), changed);
    EXPECT_EQ(StoredContent(W("\\a")), kNew);
}

TEST_F(CloseTest, APackedPlainFileKeepsItsTimesAndAttributes) {
    // A plain file opened for writing only. With no settings seeded, the close packs it.
    lower_.PutFile(W("\\doc"), kOld, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    HANDLE file = Open(W("\\doc"), GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NO_FATAL_FAILURE(Write(file, kNew));
    // The times the source has once the caller's handle is closed.
    FILETIME stamp{0x1000, 0x01D9};
    ASSERT_TRUE(MRV_SetFileTime(Word(file), &stamp, &stamp, &stamp));
    ASSERT_TRUE(Close(file));
    std::vector<BYTE> stored = *lower_.Content(W("\\doc"));
    ASSERT_TRUE(IsPackedMagic(stored.data(), 2));
    // The unpacked length follows the two magic bytes and must equal kNew's 38 bytes.
    EXPECT_EQ(DecodeUnpackedLength(stored.data() + 2), kNew.size());
    EXPECT_EQ(lower_.Attributes(W("\\doc")), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    FILETIME creation, access, write;
    ASSERT_TRUE(lower_.Times(W("\\doc"), &creation, &access, &write));
    EXPECT_EQ(creation.dwLowDateTime, 0x1000u);
    EXPECT_EQ(access.dwHighDateTime, 0x01D9u);
    EXPECT_EQ(write.dwLowDateTime, 0x1000u);
}

// The cases run from empty content and a single byte to 8192 bytes of noise. Each one must be
// stored packed, equal byte for byte to PackedImage at the same level, and load back whole.
TEST_F(CloseTest, PackingHasNoThreshold) {
    struct Case {
        const char* what;
        std::vector<BYTE> content;
        LONG level;
    } cases[] = {
        {"empty", {}, 9}, {"one byte", {0x41}, 1}, {"noise", SampleNoise(8192), 9}, {"stored blocks", SampleText(5000), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The level is held as LONG because PackedImage takes it that way. The cast suits
        // SeedSettings, and every level used is at least 0.
        SeedSettings(1, static_cast<DWORD>(c.level));
        ASSERT_NO_FATAL_FAILURE(Store(W("\\x"), c.content));
        std::vector<BYTE> stored = *lower_.Content(W("\\x"));
        EXPECT_TRUE(StoredPacked(W("\\x")));
        EXPECT_EQ(stored, PackedImage(c.content, c.level));
        EXPECT_EQ(Load(W("\\x")), c.content);
    }
    SeedSettings(1, 9);
    ASSERT_NO_FATAL_FAILURE(Store(W("\\empty"), {}));
    // Empty content is still stored as a 14-byte packed image, so packing has no lower size limit.
    EXPECT_EQ(lower_.Content(W("\\empty"))->size(), 14u);
}

// A failed close of the caller's own lower handle: whatever the lower layer
// holds afterwards replaces nothing, a working copy stays under its temporary
// name, and the caller hears FALSE with the lower layer's error.
TEST_F(CloseTest, AFailedCloseOfTheCallersHandleReplacesNothing) {
    // All four combinations of the stored form and the compression setting.
    for (bool packedBefore : {false, true}) {
        for (DWORD enable : {0u, 1u}) {
            SCOPED_TRACE(std::string(packedBefore ? "packed" : "plain") + ", compression " + std::to_string(enable));
            SeedSettings(enable, 9);
            const std::vector<BYTE> stored = packedBefore ? PackedImage(kOld) : kOld;
            lower_.PutFile(W("\\f"), stored);
            HANDLE file = Open(W("\\f"), GENERIC_WRITE, 0, OPEN_EXISTING);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            const WString work = Record(file)->workName;
            ASSERT_NO_FATAL_FAILURE(Write(file, kNew));
            // The first lower close during Close fails, which the test name says is the caller's
            // own handle.
            lower_.Inject(Fault{1, false, {LowerEntry::CloseFile}, {}, ERROR_WRITE_FAULT});
            EXPECT_FALSE(Close(file));
            // The caller gets the lower layer's error code, not one made up by the filter.
            EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
            lower_.ClearFaults();
            lower_.Restart();  // the handle the failed close left open
            // With a working copy, kNew survives only under the temporary name and the stored
            // packed file is unchanged.
            if (packedBefore) {
                EXPECT_EQ(lower_.Content(W("\\f")), stored);
                EXPECT_EQ(TemporaryFiles(), std::vector<WString>{work});
                EXPECT_EQ(lower_.Content(work), kNew);
                // Deleted through the filter so the next iteration starts with no temporary file.
                MRV_DeleteFileW(filter_, work.c_str());
            } else {
                // The handle wrote the stored file itself: it stays as the
                // lower layer left it, not packed.
                EXPECT_FALSE(StoredPacked(W("\\f")));
                EXPECT_TRUE(TemporaryFiles().empty());
            }
        }
    }
}

// Content the next open would take for packed (six bytes or more beginning
// with the magic) is stored packed whatever the settings: with stored blocks
// when compression is off or packing at the level fails.
TEST_F(CloseTest, ContentThatBeginsWithTheMagicIsAlwaysStoredPacked) {
    // A real packed image used as plain content, so the content already looks packed before any
    // close.
    const std::vector<BYTE> copiedImage = PackedImage(SampleText(3000));  // a backing file copied in
    const std::vector<BYTE> odd = Bytes("$\xA1 is not a zlib stream at all");
    const std::vector<BYTE> header = {0x24, 0xA1, 1, 2, 3, 4};
    // One byte shorter than header, and the only case expected to be stored plain.
    const std::vector<BYTE> shorter = {0x24, 0xA1, 1, 2, 3};
    struct Case {
        const char* what;
        std::vector<BYTE> content;
        bool packedBefore;  // through a working copy, else on the stored file itself
        DWORD enable;
        DWORD level;
        // The level of the PackedImage the stored file must equal. Level 0 is used where
        // compression is off or packing fails.
        std::optional<LONG> storedLevel;  // none: stored plain
    } cases[] = {
        {"a copied image, compression off", copiedImage, true, 0, 9, 0},
        {"a copied image, compression off, in place", copiedImage, false, 0, 9, 0},
        {"packing fails", odd, true, 1, 12, 0},
        {"packing fails, in place", odd, false, 1, 12, 0},
        {"just a header's worth", header, true, 0, 9, 0},
        {"compression on", odd, false, 1, 6, 6},
        {"shorter than a header", shorter, true, 0, 9, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeedSettings(c.enable, c.level);
        lower_.PutFile(W("\\m"), c.packedBefore ? PackedImage(kOld) : kOld);
        // CREATE_ALWAYS truncates, so the stored content is exactly c.content and nothing of kOld
        // remains.
        HANDLE file = Open(W("\\m"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_NO_FATAL_FAILURE(Write(file, c.content));
        EXPECT_TRUE(Close(file));
        EXPECT_EQ(lower_.Content(W("\\m")), c.storedLevel ? PackedImage(c.content, *c.storedLevel) : c.content);
        // Every case, packed or plain, must load back as the content written.
        EXPECT_EQ(Load(W("\\m")), c.content);
        EXPECT_TRUE(TemporaryFiles().empty());
    }
}

// A lower volume whose files claim 4 GiB more than they hold, once armed:
// content no packed file can hold.
class HugeFileTest : public FilterTest {
protected:
    // Copies the lower layer's hook table, swaps in ClaimHuge for GetFileSize, and hooks a second
    // volume over the same lower files.
    HugeFileTest() {
        LowerHooks table;
        std::memcpy(&table, lower_.Hooks(), sizeof(table));
        real_ = table.GetFileSize;
        table.GetFileSize = &ClaimHuge;
        huge_ = MRV_HookVolume(nullptr, reinterpret_cast<const DWORD_PTR*>(&table));
    }
    // The flag is static, so it is reset here so that it cannot outlive the test.
    ~HugeFileTest() override {
        MRV_UnhookVolume(huge_);
        armed_ = false;
    }
    // Calls the real GetFileSize and, when armed and the high half was asked for, adds 1 to it.
    // That is 2^32 bytes more, so a 30-byte file reports 4294967326 bytes.
    static DWORD ClaimHuge(DWORD_PTR file, DWORD* sizeHigh) {
        DWORD size = real_(file, sizeHigh);
        if (armed_ && sizeHigh != nullptr) {
            *sizeHigh += 1;
        }
        return size;
    }

    // ClaimHuge is a plain function pointer with no object, so the real entry and the flag have to
    // be static.
    static inline GetFileSizeFn* real_ = nullptr;
    static inline bool armed_ = false;
    DWORD_PTR huge_ = 0;
};

TEST_F(HugeFileTest, ContentThatBeginsWithTheMagicButCannotBePackedStaysUnderItsTemporaryName) {
    const std::vector<BYTE> odd = Bytes("$\xA1 is not a zlib stream at all");
    for (DWORD enable : {0u, 1u}) {
        SCOPED_TRACE(enable);
        SeedSettings(enable, 9);
        lower_.PutFile(W("\\m"), PackedImage(kOld));
        // Opened through the hooked volume, so the close's size queries pass through ClaimHuge.
        HANDLE file =
            MRV_CreateFileW(huge_, process_, WIDE("\\m"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const WString work = Record(file)->workName;
        ASSERT_NO_FATAL_FAILURE(Write(file, odd));
        // Armed only for the close, so the open and the write saw true sizes.
        armed_ = true;
        EXPECT_FALSE(Close(file));
        // The close reports ERROR_FILE_TOO_LARGE, and (checked next) the stored file is unchanged
        // and the working copy keeps odd.
        EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
        armed_ = false;
        EXPECT_EQ(lower_.Content(W("\\m")), PackedImage(kOld));
        EXPECT_EQ(TemporaryFiles(), std::vector<WString>{work});
        EXPECT_EQ(lower_.Content(work), odd);
        MRV_DeleteFileW(filter_, work.c_str());
    }
}

TEST_F(CloseTest, ASettingsChangeBetweenOpenAndCloseApplies) {
    SeedSettings(0, 9);
    // Created while compression is off. The settings seeded before the close decide the stored
    // form: packed at level 1.
    HANDLE file = Open(W("\\late"), GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NO_FATAL_FAILURE(Write(file, kNew));
    SeedSettings(1, 1);
    ASSERT_TRUE(Close(file));
    EXPECT_EQ(lower_.Content(W("\\late")), PackedImage(kNew, 1));
}

TEST_F(CloseTest, TheHandleThatClosesLastWins) {
    lower_.PutFile(W("\\s"), PackedImage(kOld));
    HANDLE first = Open(W("\\s"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    HANDLE second = Open(W("\\s"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NO_FATAL_FAILURE(Write(first, Bytes("first")));
    ASSERT_NO_FATAL_FAILURE(Write(second, Bytes("second")));
    // The second handle closes first, so the first handle's content is the one that finally
    // replaces it.
    ASSERT_TRUE(Close(second));
    ASSERT_TRUE(Close(first));
    EXPECT_EQ(StoredContent(W("\\s")), Bytes("first"));
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(CloseTest, AReadOnlyPackedFileLeavesNoTemporaryFile) {
    // Read-only attribute and a read-only handle, yet a flush call marks the handle as modified.
    lower_.PutFile(W("\\ro"), PackedImage(kOld), FILE_ATTRIBUTE_READONLY);
    HANDLE file = Open(W("\\ro"), GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    MRV_FlushFileBuffers(Word(file));  // counts as a modification, though a reader cannot flush
    EXPECT_FALSE(Close(file));  // the stored file cannot be deleted
    EXPECT_EQ(lower_.Content(W("\\ro")), PackedImage(kOld));
    // Even the failed replacement leaves no working copy behind.
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(CloseTest, AFailedMoveIsRetriedOnce) {
    lower_.PutFile(W("\\m"), PackedImage(kOld));
    HANDLE file = Open(W("\\m"));
    ASSERT_NO_FATAL_FAILURE(Write(file, kNew));
    // A one-shot move failure: the close still succeeds with kNew, so a single failed move is
    // tried again.
    lower_.Inject(Fault{1, false, {LowerEntry::MoveFileW}, {}, ERROR_GEN_FAILURE});
    EXPECT_TRUE(Close(file));
    EXPECT_EQ(StoredContent(W("\\m")), kNew);
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(CloseTest, AMoveThatKeepsFailingKeepsEveryCopyOfTheContent) {
    for (DWORD enable : {0u, 1u}) {
        SCOPED_TRACE(enable);
        SeedSettings(enable, 9);
        lower_.PutFile(W("\\m"), PackedImage(kOld));
        HANDLE file = Open(W("\\m"));
        ASSERT_NO_FATAL_FAILURE(Write(file, kNew));
        // Unlike the one-shot fault above, this one makes the close return FALSE.
        lower_.Inject(Fault{1, true, {LowerEntry::MoveFileW}, {}, ERROR_GEN_FAILURE});
        EXPECT_FALSE(Close(file));
        lower_.ClearFaults();
        // The stored file was already deleted before the moves failed.
        EXPECT_FALSE(lower_.Exists(W("\\m")));
        // The content survives under its temporary names: the working copy,
        // and the new copy when packing succeeded.
        std::vector<WString> kept = TemporaryFiles();
        // One copy when compression is off (the working copy). With compression on there are two:
        // the working copy and the new copy.
        ASSERT_EQ(kept.size(), enable ? 2u : 1u);
        for (const WString& name : kept) {
            EXPECT_EQ(StoredContent(name), kNew);
            MRV_DeleteFileW(filter_, name.c_str());
        }
    }
}

TEST_F(CloseTest, ASourceOrNewCopyNotMadeWholeFallsBackToThePlainReplacement) {
    // The countdowns pick which call fails. In the close, the first CreateFileW opens the source
    // and the second creates the new copy, as the open order checked above shows.
    const LowerFailure cases[] = {
        {"the source cannot be opened", Fault{1, false, {LowerEntry::CreateFileW}, {}, ERROR_SHARING_VIOLATION}, 0, 0},
        {"the source's size is unknown", Fault{1, false, {LowerEntry::GetFileSize}, {}, ERROR_GEN_FAILURE}, 0, 0},
        {"the source reads short", kNoFault, 16, 0},
        {"the new copy cannot be created", Fault{2, false, {LowerEntry::CreateFileW}, {}, ERROR_DISK_FULL}, 0, 0},
        {"a write of the new copy fails", Fault{3, false, {LowerEntry::WriteFile}, {}, ERROR_DISK_FULL}, 0, 0},
        {"the new copy writes short", kNoFault, 0, 4},
        {"the new copy's flush fails", Fault{1, false, {LowerEntry::FlushFileBuffers}, {}, ERROR_GEN_FAILURE}, 0, 0},
        {"the new copy's close fails", Fault{3, false, {LowerEntry::CloseFile}, {}, ERROR_GEN_FAILURE}, 0, 0},
    };
    for (const LowerFailure& c : cases) {
        SCOPED_TRACE(c.what);
        lower_.PutFile(W("\\w"), PackedImage(kOld));
        HANDLE file = Open(W("\\w"));
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_NO_FATAL_FAILURE(Write(file, kNew));
        Arm(c);
        // The result is not checked. Each case has to end with kNew stored plain and no temporary
        // file.
        Close(file);
        Disarm();
        lower_.Restart();  // handles a failed close left open
        EXPECT_FALSE(StoredPacked(W("\\w")));
        EXPECT_EQ(lower_.Content(W("\\w")), kNew);
        EXPECT_TRUE(TemporaryFiles().empty());
    }
}

// Stored images of full cycles, for the independent decoder to read back.
TEST_F(CloseTest, CycleImagesForTheIndependentDecoder) {
    // Only when the variable names a directory are the images written. Otherwise the test is
    // skipped.
    const char* directory = std::getenv("MORVANE_CYCLE_IMAGES");
    if (directory == nullptr) {
        GTEST_SKIP() << "MORVANE_CYCLE_IMAGES not set";
    }
    struct Case {
        const char* name;
        std::vector<BYTE> content;
        DWORD level;
    } cases[] = {{"cycle-text-1", SampleText(300000), 1},
                 {"cycle-text-9", SampleText(300000), 9},
                 {"cycle-binary-6", SampleBinary(200000), 6},
                 {"cycle-empty", {}, 9}};
    for (const Case& c : cases) {
        SeedSettings(1, c.level);
        const WString name = W("\\") + W(c.name);
        ASSERT_NO_FATAL_FAILURE(Store(name, c.content));
        ASSERT_EQ(Load(name), c.content);
        // Two files per case: the stored packed bytes and the plain content, so each pair can be
        // compared outside the filter.
        for (const auto& [suffix, bytes] : {std::pair{".packed", *lower_.Content(name)}, std::pair{".plain", c.content}}) {
            std::string path = std::string(directory) + "/" + c.name + suffix;
            FILE* out = std::fopen(path.c_str(), "wb");
            ASSERT_NE(out, nullptr) << path;
            // An empty case still creates its files, with zero length.
            if (!bytes.empty()) {
                std::fwrite(bytes.data(), 1, bytes.size(), out);
            }
            std::fclose(out);
        }
    }
}

}  // namespace
