// Content through open handles: transfers, seeks, sizes, capacity and times.
#include <algorithm>
#include <cstring>

#include "tests/memory/memory_fixture.h"

namespace {

using ContentTest = MemoryVolumeTest;

// Joins a FILETIME's two 32-bit halves into one 64-bit count, the high half shifted up by 32, so
// that times compare as plain numbers; for example {low 5, high 1} gives 0x100000005.
ULONGLONG Ticks(const FILETIME& time) { return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

// The handle's own position moves with each plain transfer: the ten-byte write leaves it at 10,
// the seek sets it to 2, and the two 3-byte reads walk it from 2 to 5 to 8. The seeking calls
// instead take their offset as a low and a high DWORD.
TEST_F(ContentTest, TransfersAdvanceThePositionAndSeekingOnesUseTheirOffset) {
    HANDLE file = Open(W("\\f"));
    ASSERT_TRUE(Write(file, Bytes("0123456789")));
    EXPECT_EQ(lower_.SetFilePointer(Word(file), 2, nullptr, FILE_BEGIN), 2u);
    EXPECT_EQ(Read(file, 3), Bytes("234"));
    EXPECT_EQ(Read(file, 3), Bytes("567"));

    BYTE buffer[8] = {};
    DWORD done = 0;
    // A 4-byte read from offset 7 of a 10-byte file stops at the end, so it transfers 10 − 7 = 3
    // bytes.
    ASSERT_TRUE(lower_.ReadFileWithSeek(Word(file), buffer, 4, &done, nullptr, 7, 0));
    EXPECT_EQ(done, 3u);  // up to the end
    EXPECT_EQ(std::memcmp(buffer, "789", 3), 0);
    ASSERT_TRUE(lower_.ReadFileWithSeek(Word(file), buffer, 4, &done, nullptr, 50, 0));
    EXPECT_EQ(done, 0u);  // beyond the end: nothing, and no failure

    // Writing at 12, past the 10-byte end, fills offsets 10 and 11 with zeros and makes the file
    // 14 bytes long.
    ASSERT_TRUE(lower_.WriteFileWithSeek(Word(file), "AB", 2, &done, nullptr, 12, 0));
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(volume_.Content(W("\\f")), (std::vector<BYTE>{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 'A', 'B'}));
    EXPECT_EQ(lower_.SetFilePointer(Word(file), 0, nullptr, FILE_CURRENT), 14u);  // just past the seeking write

    // A high part of 1 asks for offset 0x100000000. Both seeking calls refuse it outright rather
    // than reading nothing or growing the file.
    EXPECT_FALSE(lower_.ReadFileWithSeek(Word(file), buffer, 1, &done, nullptr, 0, 1));  // beyond 4 GiB
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(lower_.WriteFileWithSeek(Word(file), "x", 1, &done, nullptr, 0, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(Close(file));
}

// The deleted file (64 KiB of 0xAA) and the replaced file (128 KiB of 0xBB) both give up memory.
// \grown gets 100 × 1000 = 100000 bytes of 'x', then "end" at 120000, which leaves a gap from
// 100000 to 119999 that must read as zeros.
TEST_F(ContentTest, AFileGrownIntoADeletedFilesMemoryHoldsOnlyItsOwnBytes) {
    // Deleted, and replaced by a rename: both leave memory that the next
    // growing file takes over, never what that memory held.
    volume_.PutFile(W("\\deleted"), std::vector<BYTE>(64 << 10, 0xAA));
    volume_.PutFile(W("\\replaced"), std::vector<BYTE>(128 << 10, 0xBB));
    volume_.PutFile(W("\\source"), Bytes("new"));
    ASSERT_TRUE(lower_.DeleteFileW(v_, WIDE("\\deleted")));
    // Afterwards \replaced holds the source's three bytes, as the last check confirms, so its old
    // 128 KiB is let go.
    ASSERT_TRUE(lower_.DeleteAndRenameFileW(v_, WIDE("\\replaced"), WIDE("\\source")));
    HANDLE file = Open(W("\\grown"));
    const std::vector<BYTE> piece(1000, 'x');
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(Write(file, piece));
    }
    DWORD done = 0;
    ASSERT_TRUE(lower_.WriteFileWithSeek(Word(file), "end", 3, &done, nullptr, 120000, 0));
    ASSERT_TRUE(Close(file));
    // Expected content: 120003 bytes in all, the first 100000 'x', zeros up to offset 120000, then
    // "end".
    std::vector<BYTE> expected(120003, 0);
    std::fill(expected.begin(), expected.begin() + 100000, 'x');
    std::memcpy(expected.data() + 120000, "end", 3);
    EXPECT_EQ(volume_.Content(W("\\grown")), expected);
    EXPECT_EQ(volume_.Content(W("\\replaced")), Bytes("new"));
}

// Both handles share reading and writing, so both opens succeed. Each handle is then tried only
// with calls that need the access it lacks. Presetting done to 7 shows that a refused read still
// clears the count.
TEST_F(ContentTest, ReadsNeedReadAccessAndWritesWriteAccess) {
    volume_.PutFile(W("\\f"), Bytes("data"));
    HANDLE reader = Open(W("\\f"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    HANDLE writer = Open(W("\\f"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    BYTE buffer[4];
    DWORD done = 7;
    FILETIME time{1, 1};
    EXPECT_FALSE(lower_.ReadFile(Word(writer), buffer, 4, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(lower_.WriteFile(Word(reader), "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(lower_.SetEndOfFile(Word(reader)));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(lower_.SetFileTime(Word(reader), &time, &time, &time));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(lower_.FlushFileBuffers(Word(reader)));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A flush needs write access, so the writer passes where the reader was refused.
    EXPECT_TRUE(lower_.FlushFileBuffers(Word(writer)));
    // This control code is answered with ERROR_INVALID_FUNCTION even on a handle with write
    // access. Through all of these calls the content stays "data".
    EXPECT_FALSE(lower_.DeviceIoControl(Word(writer), 0x1234, nullptr, 0, nullptr, 0, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(volume_.Content(W("\\f")), Bytes("data"));
    Close(reader);
    Close(writer);
}

// The cases run in order, and each starts from the position the previous one left. For example,
// the second case moves −2 from 3 to 1, and the fifth, −16 from 15, would reach −1, so it fails
// with ERROR_NEGATIVE_SEEK and keeps 15.
TEST_F(ContentTest, SeeksByTheThreeMethodsWithAndWithoutAHighPart) {
    volume_.PutFile(W("\\f"), Bytes("0123456789"));
    HANDLE file = Open(W("\\f"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    struct Case {
        LONG distance;
        bool withHigh;
        LONG high;
        DWORD method;
        DWORD result;   // the low part returned
        LONG highOut;   // stored through the high pointer
        DWORD error;    // 0: success
        ULONGLONG position;  // afterwards
    } cases[] = {
        {3, false, 0, FILE_BEGIN, 3, 0, 0, 3},
        {-2, false, 0, FILE_CURRENT, 1, 0, 0, 1},
        {-2, false, 0, FILE_END, 8, 0, 0, 8},
        {5, false, 0, FILE_END, 15, 0, 0, 15},  // beyond the end is a position like any
        {-16, false, 0, FILE_CURRENT, INVALID_SET_FILE_POINTER, 0, ERROR_NEGATIVE_SEEK, 15},
        {0, false, 0, 3, INVALID_SET_FILE_POINTER, 0, ERROR_INVALID_PARAMETER, 15},
        {-2, true, -1, FILE_END, 8, 0, 0, 8},   // a 64-bit -2
        {0, true, 1, FILE_BEGIN, 0, 1, 0, 0x100000000ull},
        {-1, true, 0, FILE_BEGIN, 0xFFFFFFFFu, 0, 0, 0xFFFFFFFFull},  // the low part alone reads as the failure value
        {0x7FFFFFFF, false, 0, FILE_CURRENT, INVALID_SET_FILE_POINTER, 0, ERROR_INVALID_PARAMETER, 0xFFFFFFFFull},
        {-11, true, -1, FILE_END, INVALID_SET_FILE_POINTER, -1, ERROR_NEGATIVE_SEEK, 0xFFFFFFFFull},
    };
    // Tracing the last cases: low 0xFFFFFFFF with high 0 lands on 4294967295, where only an error
    // of 0 tells success apart. A further 0x7FFFFFFF with no high pointer would need more than 32
    // bits, so it fails and the position stays. End 10 minus 11 is negative, and high still reads
    // −1 afterwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.distance << "/" << c.high << " by " << c.method);
        LONG high = c.high;
        // The error is cleared first, so a success that leaves it alone reads as 0, matching the
        // table.
        SetLastError(0);
        EXPECT_EQ(lower_.SetFilePointer(Word(file), c.distance, c.withHigh ? &high : nullptr, c.method), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        if (c.withHigh) {
            EXPECT_EQ(high, c.highOut);
        }
        LONG positionHigh = 0;
        // A zero move from FILE_CURRENT with a high pointer reports all 64 bits of the position
        // without moving it, so the next case starts where this one ended.
        DWORD positionLow = lower_.SetFilePointer(Word(file), 0, &positionHigh, FILE_CURRENT);
        EXPECT_EQ((static_cast<ULONGLONG>(static_cast<DWORD>(positionHigh)) << 32) | positionLow, c.position);
    }
    Close(file);
}

TEST_F(ContentTest, SizesAndTheEndOfFile) {
    HANDLE file = Open(W("\\f"));
    ASSERT_TRUE(Write(file, Bytes("0123456789")));
    // high is preset to 7 to show that GetFileSize writes 0 through the pointer for a small file.
    DWORD high = 7;
    EXPECT_EQ(lower_.GetFileSize(Word(file), &high), 10u);
    EXPECT_EQ(high, 0u);
    lower_.SetFilePointer(Word(file), 4, nullptr, FILE_BEGIN);
    // Ending the file at 4 cuts it to "0123". Ending it at 6 later extends it with two zero bytes.
    ASSERT_TRUE(lower_.SetEndOfFile(Word(file)));
    EXPECT_EQ(lower_.GetFileSize(Word(file), nullptr), 4u);
    lower_.SetFilePointer(Word(file), 6, nullptr, FILE_BEGIN);
    ASSERT_TRUE(lower_.SetEndOfFile(Word(file)));
    EXPECT_EQ(volume_.Content(W("\\f")), (std::vector<BYTE>{'0', '1', '2', '3', 0, 0}));

    volume_.PutFile(W("\\g"), Bytes("other"), FILE_ATTRIBUTE_HIDDEN);
    HANDLE other = Open(W("\\g"), GENERIC_READ, 0, OPEN_EXISTING);
    BY_HANDLE_FILE_INFORMATION info{}, otherInfo{};
    ASSERT_TRUE(lower_.GetFileInformationByHandle(Word(file), &info));
    ASSERT_TRUE(lower_.GetFileInformationByHandle(Word(other), &otherInfo));
    // The file created through a handle reports ARCHIVE, while the one put in directly keeps the
    // HIDDEN it was given. The two files share a volume serial number but have different file
    // indexes.
    EXPECT_EQ(info.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(otherInfo.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(info.nFileSizeLow, 6u);
    EXPECT_EQ(otherInfo.nFileSizeLow, 5u);
    EXPECT_EQ(info.nNumberOfLinks, 1u);
    EXPECT_NE(info.nFileIndexLow, otherInfo.nFileIndexLow);
    EXPECT_EQ(info.dwVolumeSerialNumber, otherInfo.dwVolumeSerialNumber);
    Close(file);
    Close(other);
}

class CapacityTest : public MemoryVolumeTest {
protected:
    // The fields map to sectors per cluster, bytes per sector and total clusters, as FreeClusters
    // checks on every call.
    CapacityTest() : MemoryVolumeTest(VolumeGeometry{2, 256, 10}) {}  // ten clusters of 512 bytes

    // Returns the free cluster count and, as a side check, asserts that the reported geometry
    // matches what the constructor set.
    DWORD FreeClusters() {
        DWORD sectors = 0, bytes = 0, freeClusters = 0, total = 0;
        EXPECT_TRUE(lower_.GetDiskFreeSpaceW(v_, WIDE("\\"), &sectors, &bytes, &freeClusters, &total));
        EXPECT_EQ(sectors, 2u);
        EXPECT_EQ(bytes, 256u);
        EXPECT_EQ(total, 10u);
        return freeClusters;
    }
};

// Cluster arithmetic: the empty file takes none, 1 byte takes one cluster, and 513 bytes take two
// (512 + 1), so 10 − 3 = 7 are free. The 7 × 512 write then uses exactly the seven left.
TEST_F(CapacityTest, FilesTakeWholeClustersAndAWriteBeyondTheFreeOnesFailsWhole) {
    EXPECT_EQ(FreeClusters(), 10u);
    volume_.PutFile(W("\\empty"), {});
    EXPECT_EQ(FreeClusters(), 10u);
    volume_.PutFile(W("\\one"), std::vector<BYTE>(1, 1));
    volume_.PutFile(W("\\two"), std::vector<BYTE>(513, 2));
    EXPECT_EQ(FreeClusters(), 7u);

    HANDLE file = Open(W("\\grow"));
    DWORD done = 9;
    EXPECT_TRUE(Write(file, std::vector<BYTE>(7 * 512, 3), &done));
    EXPECT_EQ(FreeClusters(), 0u);
    // One more byte would need an eighth cluster. The write fails whole: done becomes 0 and the
    // size stays at 3584. Extending the file to 8 × 512 fails the same way.
    EXPECT_FALSE(Write(file, Bytes("x"), &done));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(volume_.Content(W("\\grow"))->size(), 7u * 512);
    lower_.SetFilePointer(Word(file), 8 * 512, nullptr, FILE_BEGIN);
    EXPECT_FALSE(lower_.SetEndOfFile(Word(file)));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(lower_.GetFileSize(Word(file), nullptr), 7u * 512);

    // Room within a file's last cluster is no new cluster.
    HANDLE two = Open(W("\\two"), GENERIC_WRITE, 0, OPEN_EXISTING);
    // Writing 511 bytes at 513 ends at 1024, still within the two clusters \two already holds, so
    // it succeeds even with no cluster free.
    EXPECT_TRUE(lower_.WriteFileWithSeek(Word(two), std::vector<BYTE>(511, 4).data(), 511, &done, nullptr, 513, 0));
    EXPECT_EQ(volume_.Content(W("\\two"))->size(), 1024u);
    Close(two);
    Close(file);

    // Deleting \grow frees its seven clusters (0 → 7). Truncating \two frees its two more, giving
    // 9, while \one still holds its single cluster.
    EXPECT_TRUE(lower_.DeleteFileW(v_, WIDE("\\grow")));
    EXPECT_EQ(FreeClusters(), 7u);
    HANDLE truncated = Open(W("\\two"), GENERIC_WRITE, 0, TRUNCATE_EXISTING);
    EXPECT_EQ(FreeClusters(), 9u);
    Close(truncated);
}

TEST_F(ContentTest, TimesAreSetAtCreationAndLastWriteAdvancesWithChanges) {
    HANDLE file = Open(W("\\t"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    FILETIME creation{}, access{}, write{};
    ASSERT_TRUE(lower_.GetFileTime(Word(file), &creation, &access, &write));
    // At creation, all three times are equal.
    EXPECT_EQ(Ticks(creation), Ticks(write));
    EXPECT_EQ(Ticks(access), Ticks(write));
    EXPECT_GT(Ticks(creation), 133485408000000000ull);  // the volume clock starts at 2024

    ULONGLONG last = Ticks(write);
    auto lastWrite = [&] {
        FILETIME now{};
        EXPECT_TRUE(lower_.GetFileTime(Word(file), nullptr, nullptr, &now));
        return Ticks(now);
    };
    // A non-empty write advances the last-write time. The following read and empty write leave it
    // alone, while SetEndOfFile advances it again.
    Write(file, Bytes("abc"));
    EXPECT_GT(lastWrite(), last);
    last = lastWrite();
    Read(file, 1);
    Write(file, {});
    EXPECT_EQ(lastWrite(), last);  // reads and empty writes change nothing
    lower_.SetEndOfFile(Word(file));
    EXPECT_GT(lastWrite(), last);

    const FILETIME set{0x1111, 0x01D0};
    // Only the creation time is given here. The access time stays at its old value, and the write
    // time stays at the latest write.
    ASSERT_TRUE(lower_.SetFileTime(Word(file), &set, nullptr, nullptr));
    FILETIME afterCreation{}, afterAccess{}, afterWrite{};
    ASSERT_TRUE(lower_.GetFileTime(Word(file), &afterCreation, &afterAccess, &afterWrite));
    EXPECT_EQ(Ticks(afterCreation), Ticks(set));
    EXPECT_EQ(Ticks(afterAccess), Ticks(access));  // null: left as it was
    EXPECT_EQ(Ticks(afterWrite), lastWrite());
    ASSERT_TRUE(lower_.SetFileTime(Word(file), nullptr, &set, &set));
    Close(file);  // a close changes no time
    FILETIME stored[3];
    ASSERT_TRUE(volume_.Times(W("\\t"), &stored[0], &stored[1], &stored[2]));
    for (const FILETIME& time : stored) {
        EXPECT_EQ(Ticks(time), Ticks(set));
    }

    // The clock is the volume's own: the same calls give the same times.
    MemoryVolume twin;
    // The twin's hooks are viewed through the same LowerHooks table that lower_ uses.
    const LowerHooks& other = *reinterpret_cast<const LowerHooks*>(twin.Hooks());
    HANDLE copy = other.CreateFileW(twin.VolumeWord(), nullptr, WIDE("\\t"), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    FILETIME twinCreation{};
    other.GetFileTime(Word(copy), &twinCreation, nullptr, nullptr);
    EXPECT_EQ(Ticks(twinCreation), Ticks(creation));
    other.CloseFile(Word(copy));
}

TEST_F(ContentTest, LimitedTransfersComeUpShortWithoutFailing) {
    volume_.PutFile(W("\\f"), Bytes("0123456789"));
    HANDLE file = Open(W("\\f"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    // With reads capped at 3 bytes, asking for 10 returns "012" and does not fail. The seeking
    // read at 8 reaches the end after 2 bytes, before the cap.
    volume_.LimitReads(3);
    EXPECT_EQ(Read(file, 10), Bytes("012"));
    BYTE buffer[10];
    DWORD done = 0;
    ASSERT_TRUE(lower_.ReadFileWithSeek(Word(file), buffer, 10, &done, nullptr, 8, 0));
    EXPECT_EQ(done, 2u);  // the end comes first
    // With writes capped at 4, "abcdefgh" lands as "abcd" at 0, and "WXYZ!" at 6 lands as "WXYZ"
    // on offsets 6 to 9, giving "abcd45WXYZ".
    volume_.LimitWrites(4);
    lower_.SetFilePointer(Word(file), 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(Write(file, Bytes("abcdefgh"), &done));
    EXPECT_EQ(done, 4u);
    ASSERT_TRUE(lower_.WriteFileWithSeek(Word(file), "WXYZ!", 5, &done, nullptr, 6, 0));
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(volume_.Content(W("\\f")), Bytes("abcd45WXYZ"));
    // A limit of 0 lifts the cap, so the next full read returns all ten bytes.
    volume_.LimitReads(0);
    volume_.LimitWrites(0);
    lower_.SetFilePointer(Word(file), 0, nullptr, FILE_BEGIN);
    EXPECT_EQ(Read(file, 10), Bytes("abcd45WXYZ"));
    Close(file);
}

}  // namespace
