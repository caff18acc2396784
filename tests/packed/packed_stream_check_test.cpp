// The stream check of the tools: the same verdict whatever the size of the
// pieces a stream is fed in, and a stream that holds more than its header
// states stopped as soon as it passes that length.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "filter/packed/packed_format.h"
#include "filter/packed/packed_stream_check.h"
#include "tests/support/sample_content.h"

namespace {

using Verdict = PackedStreamCheck::Verdict;

std::vector<BYTE> Pack(const std::vector<BYTE>& content) {
    std::vector<BYTE> stream(static_cast<size_t>(PackedStreamBound(static_cast<DWORD>(content.size()))));
    const PackResult packed = PackStream(content.data(), static_cast<DWORD>(content.size()), 9, stream.data(),
                                         static_cast<DWORD>(stream.size()));
    EXPECT_EQ(packed.status, StreamStatus::kOk);
    stream.resize(packed.streamSize);
    return stream;
}

// Feeds `stream` in pieces of `piece` bytes until a verdict comes.
PackedStreamCheck::Verdict Check(const std::vector<BYTE>& stream, DWORD stated, size_t piece, ULONGLONG* produced) {
    PackedStreamCheck check(stated);
    for (size_t at = 0; at < stream.size() && check.Current() == Verdict::kDecoding; at += piece) {
        check.Feed(stream.data() + at, static_cast<DWORD>(std::min(piece, stream.size() - at)));
    }
    *produced = check.Produced();
    return check.Current();
}

TEST(PackedStreamCheck, EveryPieceSizeGivesTheSameVerdict) {
    const std::vector<BYTE> text = SampleText(300000);
    const std::vector<BYTE> stream = Pack(text);
    const std::vector<BYTE> zeros = Pack(std::vector<BYTE>(8 << 20));
    std::vector<BYTE> damaged = stream;
    damaged.back() ^= 0xFF;  // the checksum: every byte decodes, and then the check fails
    const std::vector<BYTE> cut(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));

    struct Case {
        const char* what;
        const std::vector<BYTE>& stream;
        DWORD stated;
        Verdict verdict;
    } cases[] = {
        {"whole", stream, 300000, Verdict::kEnded},
        {"less than stated", stream, 300001, Verdict::kEnded},
        {"more than stated", stream, 299999, Verdict::kTooLong},
        {"8 MiB of zeros stated as 100 bytes", zeros, 100, Verdict::kTooLong},
        {"damaged", damaged, 300000, Verdict::kCorrupt},
        {"cut short", cut, 300000, Verdict::kDecoding},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, c.stream.size()}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            ULONGLONG produced = 0;
            EXPECT_EQ(Check(c.stream, c.stated, piece, &produced), c.verdict);
            if (c.verdict == Verdict::kEnded) {
                EXPECT_EQ(produced, 300000u);
            }
            // Stopped within one scratch buffer of the stated length, not at the stream's end.
            EXPECT_LE(produced, ULONGLONG{c.stated} + 64 * 1024);
        }
    }
}

TEST(PackedStreamCheck, AnEmptyContentEndsAtOnce) {
    ULONGLONG produced = 1;
    EXPECT_EQ(Check(Pack({}), 0, 3, &produced), Verdict::kEnded);
    EXPECT_EQ(produced, 0u);
}

}  // namespace
