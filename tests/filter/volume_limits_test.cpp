// Cycles at the volume's limits: every amount of free space from none to
// enough, the longest names that fit a handle, deep directories. A full
// volume fails writes with ERROR_DISK_FULL and loses no file.
#include <algorithm>
#include <string>

#include "tests/filter/filter_fixture.h"
#include "tests/support/sample_content.h"
#include "tests/support/settings_seed.h"

namespace {

// Cluster size the volume is built with; it also turns free clusters into filler bytes.
constexpr DWORD kClusterBytes = 512;

class FullVolumeTest : public FilterTest {
protected:
    FullVolumeTest() : FilterTest(VolumeGeometry{1, kClusterBytes, 1024}) {}

    // Asks the lower volume directly, past the filter, so the count is what is really left on
    // disk.
    DWORD FreeClusters() {
        DWORD sectors = 0, bytes = 0, free = 0, total = 0;
        const LowerHooks& lower = *reinterpret_cast<const LowerHooks*>(lower_.Hooks());
        EXPECT_TRUE(lower.GetDiskFreeSpaceW(lower.lowerVolume, WIDE("\\"), &sectors, &bytes, &free, &total));
        return free;
    }
};

TEST_F(FullVolumeTest, EveryAmountOfFreeSpaceLosesNoFile) {
    const std::vector<BYTE> oldContent = SampleText(60000);
    const std::vector<BYTE> newContent = SampleNoise(40000);  // needs room twice over: working and new copy
    const std::vector<BYTE> image = PackedImage(oldContent);
    for (DWORD enable : {1u, 0u}) {
        SeedSettings(enable, 9);
        bool fitted = false;
        // Free space grows one cluster per round from zero; the loop ends only once the new
        // content is stored whole.
        for (DWORD room = 0; !fitted; ++room) {
            SCOPED_TRACE("enable " + std::to_string(enable) + ", " + std::to_string(room) + " clusters free");
            // Clears every file through the filter, so each round starts from the packed file and
            // the filler alone.
            for (const WString& name : lower_.Files()) {
                MRV_DeleteFileW(filter_, name.c_str());
            }
            lower_.PutFile(W("\\f"), image);
            // Filler takes all free space but `room` clusters: with 900 free and room 3 it is 897
            // * 512 = 459264 bytes.
            const std::vector<BYTE> filler((FreeClusters() - room) * kClusterBytes, 0x5A);
            lower_.PutFile(W("\\filler"), filler);
            ASSERT_EQ(FreeClusters(), room);

            // What a close should leave stored: the old content unless the handle opens.
            std::vector<BYTE> handleContent = oldContent;
            HANDLE file = Open(W("\\f"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
            if (file == INVALID_HANDLE_VALUE) {
                EXPECT_EQ(GetLastError(), ERROR_DISK_FULL) << "the working copy does not fit";
            } else {
                DWORD done = 0;
                // Truncating first means a write that then fails leaves the handle empty, so the
                // stored file may be the old content or nothing.
                ASSERT_TRUE(MRV_SetEndOfFile(Word(file)));
                handleContent.clear();
                if (MRV_WriteFile(Word(file), newContent.data(), static_cast<DWORD>(newContent.size()), &done,
                                  nullptr)) {
                    handleContent = newContent;
                } else {
                    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
                }
                Close(file);
            }
            const std::vector<BYTE> content = StoredContent(W("\\f"));
            EXPECT_TRUE(content == oldContent || content == handleContent)
                << "the stored file holds " << content.size() << " bytes of neither content";
            // Stored content matching the new data is what ends the search for enough room.
            fitted = content == newContent;
            EXPECT_TRUE(TemporaryFiles().empty());
            // The filler must be untouched: its space is never reclaimed to fit the write.
            EXPECT_EQ(lower_.Content(W("\\filler")), filler);
            EXPECT_EQ(lower_.OpenHandles(), 0u);
        }
    }
}

using NameLimitsTest = FilterTest;

// A path of `length` units: directories of 100 units, then the file name.
WString PathOfLength(size_t length) {
    WString path;
    // Each pass adds 101 units: a backslash and 100 'd's. For 254 two passes give 202, leaving a
    // file name of 254 - 202 - 1 = 51 units.
    while (length - path.size() > 101) {
        path += WIDE("\\") + WString(100, u'd');
    }
    return path + WIDE("\\") + WString(length - path.size() - 1, u'f');
}

TEST_F(NameLimitsTest, LongNamesDeepDirectoriesAndWideCharactersCycle) {
    WString deep;
    for (int level = 0; level < 80; ++level) {
        // Three units a level: backslash, a letter cycling a to z, and a digit, so 80 levels make
        // 240 units of distinct names.
        deep += WIDE("\\") + WString(1, static_cast<WCHAR>(u'a' + level % 26)) + WString(1, u'0' + level / 26);
    }
    const WString deepFile = deep + WIDE("\\f");
    // The last two units before ".txt" are a surrogate pair, one character in two units.
    const WString wide = WString(WIDE("\\\u00e9t\u00e9 \u0416\u0443\u043a ")) +
                       static_cast<WCHAR>(0xD83D) + static_cast<WCHAR>(0xDE00) + WIDE(".txt");
    for (const WString& name : {PathOfLength(254), deepFile, wide}) {
        SCOPED_TRACE(ToUtf8(name));
        ASSERT_LT(name.size(), kPathUnits);
        // A name directly under the root cuts at 0, so no directory is made for it.
        size_t cut = name.rfind(u'\\');
        if (cut > 0) {
            lower_.PutDirectory(name.substr(0, cut));
        }
        const std::vector<BYTE> first = SampleText(9000);
        const std::vector<BYTE> second = SampleBinary(12000);
        ASSERT_NO_FATAL_FAILURE(Store(name, first));
        EXPECT_TRUE(StoredPacked(name));
        ASSERT_NO_FATAL_FAILURE(Store(name, second));
        EXPECT_EQ(StoredContent(name), second);
        EXPECT_EQ(Load(name), second);
        EXPECT_TRUE(TemporaryFiles().empty());
    }
    // One unit more than the handle holds: refused, nothing made.
    const WString tooLong = PathOfLength(255);
    // 255 units leaves no room in the handle for the name.
    EXPECT_EQ(Open(tooLong, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_FALSE(lower_.Exists(tooLong));
}

}  // namespace
