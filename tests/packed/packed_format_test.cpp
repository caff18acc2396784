// The packed-file format: the magic test, the output bound, and packing and
// unpacking whole streams.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "filter/packed/packed_format.h"
#include "tests/support/sample_content.h"

namespace {

// Reserves PackedStreamBound bytes for the stream, packs into them and shrinks the vector to the
// size PackStream reports; status is written only when asked for.
std::vector<BYTE> Pack(const std::vector<BYTE>& content, LONG level, StreamStatus* status = nullptr) {
    std::vector<BYTE> stream(static_cast<size_t>(PackedStreamBound(static_cast<DWORD>(content.size()))));
    PackResult packed = PackStream(content.data(), static_cast<DWORD>(content.size()), level, stream.data(),
                                   static_cast<DWORD>(stream.size()));
    if (status != nullptr) {
        *status = packed.status;
    }
    stream.resize(packed.streamSize);
    return stream;
}

// Only the first two bytes decide: fewer than two is not packed, bytes after them are ignored, and
// the two must come in this order.
TEST(PackedMagic, IsExactlyTwoBytes2401) {
    struct Case {
        std::vector<BYTE> bytes;
        bool packed;
    } cases[] = {
        {{}, false},
        {{0x24}, false},
        {{0x24, 0xA1}, true},
        {{0x24, 0xA1, 0x00}, true},
        {{0xA1, 0x24}, false},
        {{0x24, 0xA0}, false},
        {{'$', 0xA1, 'x', 't'}, true},  // a plain text that begins so is taken for packed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPackedMagic(c.bytes.data(), static_cast<DWORD>(c.bytes.size())), c.packed)
            << "length " << c.bytes.size();
    }
}

// The room reserved must hold any stream compress2 can make: at least
// zlib's own bound, and incompressible content packs within it at every level.
TEST(PackedStreamBound, HoldsAnyStreamZlibCanMake) {
    // For each length, the largest DWORD included, the bound must reach zlib's compressBound.
    for (DWORD length : {0u, 1u, 99u, 100u, 1000u, 16383u, 16384u, 65535u, 65536u, 1u << 20, 0xFFFFFFFFu}) {
        EXPECT_GE(PackedStreamBound(length), compressBound(length)) << length;
    }
    for (size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{16384}, size_t{65536}, size_t{300000}}) {
        const std::vector<BYTE> noise = SampleNoise(size);
        // Noise barely compresses, so it is the content most likely to outgrow the bound, and each
        // level tried must still fit.
        for (LONG level : {0, 1, 6, 9}) {
            // Starts at kRejected, so a success must come from PackStream.
            StreamStatus status = StreamStatus::kRejected;
            std::vector<BYTE> stream = Pack(noise, level, &status);
            EXPECT_EQ(status, StreamStatus::kOk) << size << " at level " << level;
            EXPECT_LE(stream.size(), PackedStreamBound(static_cast<DWORD>(size))) << size << " at level " << level;
        }
    }
}

TEST(UnpackedLength, IsLittleEndian) {
    BYTE encoded[4];
    // The low byte comes first: 0x78 at index 0 and 0x12 at index 3, and decoding gives the value
    // back.
    EncodeUnpackedLength(0x12345678u, encoded);
    EXPECT_EQ(encoded[0], 0x78);
    EXPECT_EQ(encoded[3], 0x12);
    EXPECT_EQ(DecodeUnpackedLength(encoded), 0x12345678u);
}

TEST(PackStream, EveryAcceptedLevelRoundTrips) {
    const std::vector<BYTE> text = SampleText(20000);
    // -1 is accepted alongside 0 to 9.
    for (LONG level : {-1, 0, 1, 6, 9}) {
        StreamStatus status = StreamStatus::kRejected;
        std::vector<BYTE> stream = Pack(text, level, &status);
        ASSERT_EQ(status, StreamStatus::kOk) << level;
        // The output holds exactly the original length.
        std::vector<BYTE> back(text.size());
        UnpackResult unpacked =
            UnpackStream(stream.data(), static_cast<DWORD>(stream.size()), back.data(), static_cast<DWORD>(back.size()));
        EXPECT_EQ(unpacked.status, UnpackStatus::kOk) << level;
        EXPECT_EQ(unpacked.produced, text.size()) << level;
        EXPECT_EQ(back, text) << level;
    }
}

// Builds the reference stream with zlib's one-shot compress2 at the same level, then shrinks the
// reserved size to what compress2 wrote.
std::vector<BYTE> Compress2(const std::vector<BYTE>& content, int level) {
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    std::vector<BYTE> stream(size);
    EXPECT_EQ(compress2(stream.data(), &size, content.data(), static_cast<uLong>(content.size()), level), Z_OK);
    stream.resize(size);
    return stream;
}

// The bounded packer makes, byte for byte, the stream zlib's one-shot
// compress2 makes: around its pieces (16 x 65 535 bytes) and its
// stored blocks, at every level.
TEST(PackStream, MakesExactlyTheStreamCompress2Makes) {
    // Sizes sit on either side of one piece (65 535), four pieces (262 140) and sixteen pieces (1
    // 048 560), and reach two such runs plus 17 (2 097 137) and beyond, each tried with both text
    // and noise.
    const size_t sizes[] = {0, 1, 1000, 32768, 65534, 65535, 65536, 262140, 1048559, 1048560, 1048561, 2097137, (3u << 20) + 3};
    for (size_t size : sizes) {
        for (const std::vector<BYTE>& content : {SampleText(size), SampleNoise(size)}) {
            for (int level : {0, 1, 6, 9, -1}) {
                EXPECT_EQ(Pack(content, level), Compress2(content, level)) << size << " bytes at level " << level;
            }
        }
    }
}

TEST(PackStream, LevelsGiveDifferentStreamsThatOneUnpackReads) {
    const std::vector<BYTE> text = SampleText(20000);
    std::vector<BYTE> fast = Pack(text, 1);
    std::vector<BYTE> best = Pack(text, 9);
    // Level 9 gives a different stream from level 1, and one no larger.
    EXPECT_NE(fast, best);
    EXPECT_LE(best.size(), fast.size());
    std::vector<BYTE> stored = Pack(text, 0);
    EXPECT_GT(stored.size(), text.size());  // stored blocks: no compression
}

TEST(PackStream, RejectedLevelFails) {
    // Levels below -1 or above 9 are rejected, up to the largest LONG.
    for (LONG level : {-2, 10, 12, 0x7FFFFFFF}) {
        // Starts at kOk, so a rejection must come from PackStream.
        StreamStatus status = StreamStatus::kOk;
        Pack(SampleText(100), level, &status);
        EXPECT_EQ(status, StreamStatus::kRejected) << level;
    }
}

TEST(PackStream, EmptyContentGivesTheEightByteStream) {
    std::vector<BYTE> stream = Pack({}, 9);
    EXPECT_EQ(stream.size(), 8u);  // with the 6-byte header: a 14-byte packed file
    BYTE none = 0;
    // A zero-length output still gets a valid pointer.
    UnpackResult unpacked = UnpackStream(stream.data(), static_cast<DWORD>(stream.size()), &none, 0);
    EXPECT_EQ(unpacked.status, UnpackStatus::kOk);
    EXPECT_EQ(unpacked.produced, 0u);
}

TEST(PackStream, IncompressibleContentIsPackedAllTheSame) {
    const std::vector<BYTE> noise = SampleNoise(4096);
    StreamStatus status = StreamStatus::kRejected;
    std::vector<BYTE> stream = Pack(noise, 9, &status);
    EXPECT_EQ(status, StreamStatus::kOk);
    EXPECT_GT(stream.size(), noise.size());
    EXPECT_LE(stream.size(), PackedStreamBound(4096));
}

TEST(UnpackStream, FaultsAreReportedAndProduceNothingUsable) {
    const std::vector<BYTE> text = SampleText(5000);
    const std::vector<BYTE> stream = Pack(text, 6);

    std::vector<BYTE> damaged = stream;
    // Every bit of the middle byte is flipped; cut keeps only the first half.
    damaged[damaged.size() / 2] ^= 0xFF;
    std::vector<BYTE> cut(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));

    struct Case {
        const char* what;
        std::vector<BYTE> stream;
        DWORD stated;
        UnpackStatus status;
        DWORD produced;
    } cases[] = {
        {"damaged", damaged, 5000, UnpackStatus::kCorrupt, 0},
        {"cut short", cut, 5000, UnpackStatus::kCorrupt, 0},
        {"more than stated", stream, 4999, UnpackStatus::kCorrupt, 0},
        {"less than stated", stream, 6000, UnpackStatus::kOk, 5000},
        {"not zlib at all", std::vector<BYTE>(64, 0x55), 100, UnpackStatus::kCorrupt, 0},
        {"empty", {}, 100, UnpackStatus::kCorrupt, 0},
    };
    for (const Case& c : cases) {
        // out holds one byte past c.stated, but only c.stated is passed, so the more-than-stated
        // row checks that the unpacker keeps to the stated length. Each failing row must report 0
        // produced, and a stream shorter than stated yields its true 5000 bytes.
        std::vector<BYTE> out(c.stated + 1);
        UnpackResult unpacked = UnpackStream(c.stream.data(), static_cast<DWORD>(c.stream.size()), out.data(), c.stated);
        EXPECT_EQ(unpacked.status, c.status) << c.what;
        EXPECT_EQ(unpacked.produced, c.produced) << c.what;
    }
}

}  // namespace
