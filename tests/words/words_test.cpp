// Records, the lower table and the words they carry, under this build's word
// size. The device's words are 32 bits and the desktop builds' 64: a field
// narrowed to DWORD or a word sign-extended through LONG shows up in one of
// them only, so every word below has its top bits set.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "filter/morvane.h"
#include "filter/records.h"
#include "lower/memory/memory_volume.h"
#include "tests/support/packed_image.h"
#include "tests/support/sample_content.h"
#include "tests/support/settings_seed.h"

namespace {

constexpr int kWordBits = static_cast<int>(sizeof(DWORD_PTR)) * 8;
// 0xF0000000 | n on the device, 0xF000000000000000 | n on the desktop.
constexpr DWORD_PTR HighWord(DWORD_PTR n) { return (DWORD_PTR{0xF} << (kWordBits - 4)) | n; }

constexpr DWORD_PTR kDisk = HighWord(0xD15C);
constexpr DWORD_PTR kLowerSearch = HighWord(0x5EA);

// What the stub lower entries were handed; reset by each test.
struct Seen {
    DWORD_PTR volume;
    DWORD_PTR search;
    int calls;
};
Seen seen;

DWORD StubGetFileAttributesW(DWORD_PTR volume, const WCHAR*) {
    seen.volume = volume;
    ++seen.calls;
    return FILE_ATTRIBUTE_DIRECTORY;
}

HANDLE StubFindFirstFileW(DWORD_PTR volume, HANDLE, const WCHAR*, WIN32_FIND_DATAW*) {
    seen.volume = volume;
    ++seen.calls;
    return reinterpret_cast<HANDLE>(kLowerSearch);
}

BOOL StubFindNextFileW(DWORD_PTR search, WIN32_FIND_DATAW*) {
    seen.search = search;
    ++seen.calls;
    return FALSE;
}

BOOL StubFindClose(DWORD_PTR search) {
    seen.search = search;
    ++seen.calls;
    return TRUE;
}

// A field's offset in its structure, and where the layout puts it.
struct FieldOffset {
    const char* field;
    size_t offset;
    size_t expected;
};

void ExpectOffsets(std::initializer_list<FieldOffset> fields) {
    for (const FieldOffset& f : fields) {
        EXPECT_EQ(f.offset, f.expected) << f.field;
    }
}

class WordsTest : public ::testing::Test {
protected:
    // Every word distinct and high; the four entries the tests call are stubs.
    WordsTest() {
        for (int i = 0; i < kLowerHookWords; ++i) {
            table_[i] = HighWord(static_cast<DWORD_PTR>(i));
        }
        table_[5] = reinterpret_cast<DWORD_PTR>(&StubGetFileAttributesW);
        table_[13] = reinterpret_cast<DWORD_PTR>(&StubFindFirstFileW);
        table_[14] = reinterpret_cast<DWORD_PTR>(&StubFindNextFileW);
        table_[15] = reinterpret_cast<DWORD_PTR>(&StubFindClose);
        seen = Seen{};
    }

    DWORD_PTR table_[kLowerHookWords];
};

// What the binary interface fixes: the table is 31 words with its entries at
// words 3 to 29, and every record field that holds a handle or a table is a
// word. The rest of the records' layout is the filter's own.
TEST_F(WordsTest, TheTableAndTheHandleFieldsAreWords) {
    RecordProperty("word_bytes", static_cast<int>(sizeof(DWORD_PTR)));
    EXPECT_EQ(sizeof(DWORD_PTR), sizeof(void*));
    EXPECT_EQ(sizeof(HANDLE), sizeof(DWORD_PTR));
    EXPECT_EQ(sizeof(LowerHooks), kLowerHookWords * sizeof(DWORD_PTR));
    EXPECT_EQ(sizeof(table_), sizeof(LowerHooks));

    EXPECT_EQ(offsetof(LowerHooks, lowerVolume), 1 * sizeof(DWORD_PTR));
    EXPECT_EQ(offsetof(LowerHooks, CreateDirectoryW), 3 * sizeof(DWORD_PTR));
    EXPECT_EQ(offsetof(LowerHooks, CloseFile), 29 * sizeof(DWORD_PTR));
    EXPECT_EQ(offsetof(LowerHooks, word30), 30 * sizeof(DWORD_PTR));

    const FilterVolume* volume = nullptr;
    const FilterHandle* handle = nullptr;
    EXPECT_EQ(sizeof(volume->disk), sizeof(DWORD_PTR));
    EXPECT_EQ(sizeof(handle->disk), sizeof(DWORD_PTR));
    EXPECT_EQ(sizeof(handle->hooks), sizeof(DWORD_PTR));
    EXPECT_EQ(sizeof(handle->lowerHandle), sizeof(DWORD_PTR));
    EXPECT_EQ(sizeof(handle->process), sizeof(DWORD_PTR));
}

// The records' fields in their order: four words, the two names of 255
// units, the modified flag. On the device a FilterHandle is 1 040 bytes.
TEST_F(WordsTest, TheRecordsLayTheirFieldsOutInOrder) {
    constexpr size_t kWord = sizeof(DWORD_PTR);
    constexpr size_t kNameBytes = kPathUnits * sizeof(WCHAR);
    ExpectOffsets({
        {"FilterVolume::disk", offsetof(FilterVolume, disk), 0},
        {"FilterVolume::hooks", offsetof(FilterVolume, hooks), kWord},
        {"FilterHandle::disk", offsetof(FilterHandle, disk), 0},
        {"FilterHandle::hooks", offsetof(FilterHandle, hooks), kWord},
        {"FilterHandle::lowerHandle", offsetof(FilterHandle, lowerHandle), 2 * kWord},
        {"FilterHandle::process", offsetof(FilterHandle, process), 3 * kWord},
        {"FilterHandle::path", offsetof(FilterHandle, path), 4 * kWord},
        {"FilterHandle::workName", offsetof(FilterHandle, workName), 4 * kWord + kNameBytes},
        // The flag's DWORD follows the names at its 4-byte boundary.
        {"FilterHandle::modified", offsetof(FilterHandle, modified), (4 * kWord + 2 * kNameBytes + 3) / 4 * 4},
    });
    EXPECT_EQ(sizeof(FilterHandle), (offsetof(FilterHandle, modified) + sizeof(DWORD) + kWord - 1) / kWord * kWord);
    if (kWordBits == 32) {
        EXPECT_EQ(sizeof(FilterHandle), 1040u);
    }
}

// The structures the lower table's calls fill in hold no word, so they keep
// the desktop Win32 layout under every word size, on Win32 (its own headers)
// and on Linux (the platform stand-in) alike.
TEST(CallDataTest, FindDataAndFileInformationHaveTheWin32Layout) {
    ExpectOffsets({
        {"WIN32_FIND_DATAW::dwFileAttributes", offsetof(WIN32_FIND_DATAW, dwFileAttributes), 0},
        {"WIN32_FIND_DATAW::ftCreationTime", offsetof(WIN32_FIND_DATAW, ftCreationTime), 4},
        {"WIN32_FIND_DATAW::ftLastAccessTime", offsetof(WIN32_FIND_DATAW, ftLastAccessTime), 12},
        {"WIN32_FIND_DATAW::ftLastWriteTime", offsetof(WIN32_FIND_DATAW, ftLastWriteTime), 20},
        {"WIN32_FIND_DATAW::nFileSizeHigh", offsetof(WIN32_FIND_DATAW, nFileSizeHigh), 28},
        {"WIN32_FIND_DATAW::nFileSizeLow", offsetof(WIN32_FIND_DATAW, nFileSizeLow), 32},
        {"WIN32_FIND_DATAW::cFileName", offsetof(WIN32_FIND_DATAW, cFileName), 44},
        {"WIN32_FIND_DATAW::cAlternateFileName", offsetof(WIN32_FIND_DATAW, cAlternateFileName), 564},
        {"BY_HANDLE_FILE_INFORMATION::ftLastWriteTime", offsetof(BY_HANDLE_FILE_INFORMATION, ftLastWriteTime), 20},
        {"BY_HANDLE_FILE_INFORMATION::dwVolumeSerialNumber",
         offsetof(BY_HANDLE_FILE_INFORMATION, dwVolumeSerialNumber), 28},
        {"BY_HANDLE_FILE_INFORMATION::nFileSizeHigh", offsetof(BY_HANDLE_FILE_INFORMATION, nFileSizeHigh), 32},
        {"BY_HANDLE_FILE_INFORMATION::nFileSizeLow", offsetof(BY_HANDLE_FILE_INFORMATION, nFileSizeLow), 36},
        {"BY_HANDLE_FILE_INFORMATION::nNumberOfLinks", offsetof(BY_HANDLE_FILE_INFORMATION, nNumberOfLinks), 40},
        {"BY_HANDLE_FILE_INFORMATION::nFileIndexLow", offsetof(BY_HANDLE_FILE_INFORMATION, nFileIndexLow), 48},
    });
    EXPECT_EQ(sizeof(FILETIME), 8u);
    EXPECT_EQ(alignof(FILETIME), 4u);
    EXPECT_EQ(sizeof(WIN32_FIND_DATAW), 592u);
    EXPECT_EQ(sizeof(BY_HANDLE_FILE_INFORMATION), 52u);
}

TEST_F(WordsTest, HookedTableRoundTripsWordForWord) {
    DWORD_PTR hooked = MRV_HookVolume(reinterpret_cast<HANDLE>(kDisk), table_);
    ASSERT_NE(hooked, 0u);
    const FilterVolume* volume = VolumeOf(hooked);
    EXPECT_EQ(volume->disk, kDisk);

    DWORD_PTR copied[kLowerHookWords];
    std::memcpy(copied, &volume->hooks, sizeof(copied));
    for (int i = 0; i < kLowerHookWords; ++i) {
        EXPECT_EQ(copied[i], table_[i]) << "word " << i;
    }
    EXPECT_EQ(MRV_UnhookVolume(hooked), TRUE);
}

// Alignment is what the word size changes besides the widths: the 32-bit heap
// hands out blocks on a smaller boundary than the 64-bit one.
TEST_F(WordsTest, HookedVolumesAreAlignedForTheirRecord) {
    constexpr int kVolumes = 16;
    DWORD_PTR hooked[kVolumes];
    for (DWORD_PTR& word : hooked) {
        word = MRV_HookVolume(reinterpret_cast<HANDLE>(kDisk), table_);
        ASSERT_NE(word, 0u);
        EXPECT_EQ(word % alignof(FilterVolume), 0u);
    }
    for (DWORD_PTR word : hooked) {
        EXPECT_EQ(MRV_UnhookVolume(word), TRUE);
    }
}

TEST_F(WordsTest, TheLowerVolumeWordReachesTheLowerUnchanged) {
    DWORD_PTR hooked = MRV_HookVolume(reinterpret_cast<HANDLE>(kDisk), table_);
    ASSERT_NE(hooked, 0u);
    EXPECT_EQ(MRV_GetFileAttributesW(hooked, WIDE("\\")), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.volume, HighWord(1));
    EXPECT_EQ(MRV_UnhookVolume(hooked), TRUE);
}

TEST_F(WordsTest, SearchHandleWordsPassBothWaysUnchanged) {
    DWORD_PTR hooked = MRV_HookVolume(reinterpret_cast<HANDLE>(kDisk), table_);
    ASSERT_NE(hooked, 0u);
    WIN32_FIND_DATAW data{};
    HANDLE search = MRV_FindFirstFileW(hooked, reinterpret_cast<HANDLE>(HighWord(0x99)), WIDE("\\*"), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(seen.volume, HighWord(1));

    const FilterHandle* handle = HandleOf(reinterpret_cast<DWORD_PTR>(search));
    EXPECT_EQ(handle->disk, kDisk);
    EXPECT_EQ(handle->lowerHandle, kLowerSearch);

    EXPECT_EQ(MRV_FindNextFileW(reinterpret_cast<DWORD_PTR>(search), &data), FALSE);
    EXPECT_EQ(seen.search, kLowerSearch);
    seen.search = 0;
    EXPECT_EQ(MRV_FindClose(reinterpret_cast<DWORD_PTR>(search)), TRUE);
    EXPECT_EQ(seen.search, kLowerSearch);
    EXPECT_EQ(seen.calls, 3);
    EXPECT_EQ(MRV_UnhookVolume(hooked), TRUE);
}

// A packed file opened, written and closed through the filter over the
// in-memory volume, whose words have their top bit set (above 2^32 in the
// 64-bit builds): the disk and process words reach the record whole, the
// lower handle words come back from every lower call unchanged, and the
// close packs the new content.
TEST(WordsOverAVolumeTest, APackedFileOpenedWrittenAndClosedKeepsItsWords) {
    MemoryVolume lower;
    SeedSettings(1, 9);
    const std::vector<BYTE> content = SampleText(3000);
    lower.PutFile(WIDE("\\f"), PackedImage(SampleText(1000)));
    DWORD_PTR hooked = MRV_HookVolume(reinterpret_cast<HANDLE>(kDisk), lower.Hooks());
    ASSERT_NE(hooked, 0u);
    EXPECT_GT(lower.VolumeWord(), DWORD_PTR{0x7FFFFFFF});

    const HANDLE process = reinterpret_cast<HANDLE>(HighWord(0x77));
    lower.EnableLog(true);
    HANDLE file = MRV_CreateFileW(hooked, process, WIDE("\\f"), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const DWORD_PTR word = reinterpret_cast<DWORD_PTR>(file);
    const FilterHandle* handle = HandleOf(word);
    EXPECT_EQ(handle->disk, kDisk);
    EXPECT_EQ(handle->process, reinterpret_cast<DWORD_PTR>(process));
    EXPECT_GT(handle->lowerHandle, DWORD_PTR{0x7FFFFFFF});

    DWORD done = 0;
    ASSERT_TRUE(MRV_SetEndOfFile(word));
    ASSERT_TRUE(MRV_WriteFile(word, content.data(), static_cast<DWORD>(content.size()), &done, nullptr));
    EXPECT_EQ(done, content.size());
    EXPECT_EQ(MRV_GetFileSize(word, nullptr), content.size());
    EXPECT_TRUE(MRV_CloseFile(word));
    EXPECT_EQ(lower.Content(WIDE("\\f")), PackedImage(content));
    EXPECT_EQ(lower.OpenHandles(), 0u);

    // Every call reached the volume with its volume word or a handle word it
    // had handed out, and none failed.
    for (const LoggedCall& call : lower.Log()) {
        EXPECT_GT(call.first, DWORD_PTR{0x7FFFFFFF}) << call.Text();
        EXPECT_EQ(call.error, 0u) << call.Text();
    }
    EXPECT_EQ(MRV_UnhookVolume(hooked), TRUE);
}

}  // namespace
