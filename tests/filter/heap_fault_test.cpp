// Every heap allocation of the open and the close made to fail in turn:
// the open fails cleanly or the close falls back, and nothing is lost.
#include <iostream>
#include <string>

#include "filter/packed/packed_format.h"
#include "platform/heap_faults.h"
#include "tests/filter/filter_fixture.h"
#include "tests/support/sample_content.h"
#include "tests/support/settings_seed.h"

namespace {

using HeapFaultTest = FilterTest;

// For each setting, each starting form and each fault mode, the n-th heap allocation of an
// open-write-close cycle is failed, once or from then on. n runs from 1 until a cycle makes no
// allocation that the fault reaches.
TEST_F(HeapFaultTest, EveryAllocationOfACycleFailedInTurn) {
    const std::vector<BYTE> oldContent = SampleText(3000);
    const std::vector<BYTE> newContent = SampleText(7000);
    struct Settings {
        DWORD enable;
        DWORD level;
    };
    unsigned long cycles = 0;
    // Compression on, off, and a level zlib rejects (packing fails).
    for (Settings settings : {Settings{1, 9}, Settings{0, 9}, Settings{1, 12}}) {
        // Seeded once per settings group; every cycle of the group opens with these values.
        SeedSettings(settings.enable, settings.level);
        for (bool packedBefore : {false, true}) {
            for (bool persistent : {false, true}) {
                unsigned long countdown = 1;
                for (;; ++countdown) {
                    SCOPED_TRACE("enable " + std::to_string(settings.enable) + ", level " +
                                 std::to_string(settings.level) + (packedBefore ? ", packed" : ", plain") +
                                 (persistent ? ", persistent" : ", once") + ", allocation " +
                                 std::to_string(countdown));
                    // Put anew each cycle, because the previous cycle's close may have replaced or
                    // repacked it.
                    lower_.PutFile(W("\\f"), packedBefore ? PackedImage(oldContent) : oldContent);
                    ArmHeapFault(countdown, persistent);
                    HANDLE file = Open(W("\\f"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
                    if (file == INVALID_HANDLE_VALUE) {
                        // A failed open must report running out of memory, not some other error.
                        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
                    } else {
                        DWORD done = 0;
                        // The write's result is not checked; what matters is what the close leaves
                        // stored.
                        MRV_WriteFile(Word(file), newContent.data(), static_cast<DWORD>(newContent.size()), &done,
                                      nullptr);
                        Close(file);
                    }
                    // Read before disarming, since disarming clears the fault state this count
                    // comes from.
                    unsigned long injected = HeapFaultsInjected();
                    DisarmHeapFault();
                    ++cycles;
                    std::vector<BYTE> content = StoredContent(W("\\f"));
                    // Whatever allocation failed, the stored file holds the old or the new content
                    // whole, with no temporary file left and no handle open.
                    EXPECT_TRUE(content == oldContent || content == newContent);
                    EXPECT_TRUE(TemporaryFiles().empty());
                    EXPECT_EQ(lower_.OpenHandles(), 0u);
                    // No fault was reached, so the countdown has passed the cycle's last
                    // allocation and the sweep ends.
                    if (injected == 0) {
                        break;
                    }
                }
                // Greater than 2 means allocations 1 and 2 were both reached, so the cycle
                // allocates at least twice.
                EXPECT_GT(countdown, 2u);
            }
        }
    }
    std::cout << cycles << " cycles, each with an allocation failed from one point on or once\n";
}

// zlib's own allocations come from the platform heap, so the sweeps reach
// Z_MEM_ERROR: each allocation of a packing and of an unpacking failed in
// turn fails it with kNoMemory, and more allocations fail it than the packer's
// and unpacker's own buffers (three and two) account for.
TEST(ZlibHeapFaultTest, EveryAllocationOfPackingAndUnpackingFailsCleanly) {
    const std::vector<BYTE> content = SampleText(300000);
    std::vector<BYTE> stream(static_cast<size_t>(PackedStreamBound(static_cast<DWORD>(content.size()))));
    const PackResult packed = PackStream(content.data(), static_cast<DWORD>(content.size()), 6, stream.data(),
                                         static_cast<DWORD>(stream.size()));
    // The reference stream; each repack below must match its size when it succeeds.
    ASSERT_EQ(packed.status, StreamStatus::kOk);
    std::vector<BYTE> back(content.size());
    unsigned long packFailures = 0;
    unsigned long unpackFailures = 0;
    for (unsigned long countdown = 1;; ++countdown) {
        SCOPED_TRACE("allocation " + std::to_string(countdown));
        // The second argument is false: a single allocation fails, not every one after it.
        ArmHeapFault(countdown, 0);
        // A fresh buffer each round, so a failed repack cannot affect the reference stream.
        std::vector<BYTE> again(stream.size());
        PackResult repacked = PackStream(content.data(), static_cast<DWORD>(content.size()), 6, again.data(),
                                         static_cast<DWORD>(again.size()));
        bool injected = HeapFaultsInjected() > 0;
        DisarmHeapFault();
        if (repacked.status == StreamStatus::kOk) {
            EXPECT_EQ(repacked.streamSize, packed.streamSize);
        } else {
            EXPECT_EQ(repacked.status, StreamStatus::kNoMemory);
            ++packFailures;
        }
        ArmHeapFault(countdown, 0);
        UnpackResult unpacked = UnpackStream(stream.data(), packed.streamSize, back.data(),
                                             static_cast<DWORD>(back.size()));
        // The loop ends only once neither packing nor unpacking reached the n-th allocation.
        injected = injected || HeapFaultsInjected() > 0;
        DisarmHeapFault();
        if (unpacked.status == UnpackStatus::kOk) {
            EXPECT_EQ(back, content);
        } else {
            EXPECT_EQ(unpacked.status, UnpackStatus::kNoMemory);
            ++unpackFailures;
        }
        if (!injected) {
            break;
        }
    }
    // More failures than the packer's three own buffers and the unpacker's two show that zlib's
    // internal allocations were reached too.
    EXPECT_GT(packFailures, 3u);
    EXPECT_GT(unpackFailures, 2u);
}

}  // namespace
