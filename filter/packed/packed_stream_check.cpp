/*
 * Decodes a zlib stream piece by piece into one reused scratch buffer and counts the bytes it
 * yields against the header's length. The constructor starts inflate, or sets kNoMemory or
 * kCorrupt as the verdict at once. Feed drives inflate until the piece is used up or the verdict
 * leaves kDecoding, and the destructor ends inflate only if it started.
 */
#include "filter/packed/packed_stream_check.h"

#include <zlib.h>

namespace {
constexpr uInt kScratchSize = 64 * 1024;
}

struct PackedStreamCheck::Inflater {
    z_stream stream{};
    bool started = false;
    // Overwritten on each pass of Feed's loop; only the count of bytes written into it is kept.
    BYTE scratch[kScratchSize];
};

PackedStreamCheck::PackedStreamCheck(DWORD unpackedLength)
    : inflater_(new (std::nothrow) Inflater), unpackedLength_(unpackedLength) {
    if (!inflater_) {
        verdict_ = Verdict::kNoMemory;
        return;
    }
    const int started = inflateInit(&inflater_->stream);
    inflater_->started = started == Z_OK;
    if (!inflater_->started) {
        verdict_ = started == Z_MEM_ERROR ? Verdict::kNoMemory : Verdict::kCorrupt;
    }
}

PackedStreamCheck::~PackedStreamCheck() {
    if (inflater_ && inflater_->started) {
        inflateEnd(&inflater_->stream);
    }
}

PackedStreamCheck::Verdict PackedStreamCheck::Feed(const BYTE* piece, DWORD size) {
    if (verdict_ != Verdict::kDecoding) {
        return verdict_;
    }
    z_stream& stream = inflater_->stream;
    stream.next_in = const_cast<Bytef*>(piece);
    stream.avail_in = size;
    while (verdict_ == Verdict::kDecoding) {
        stream.next_out = inflater_->scratch;
        stream.avail_out = kScratchSize;
        const int result = inflate(&stream, Z_NO_FLUSH);
        produced_ += kScratchSize - stream.avail_out;
        // Tested before Z_STREAM_END, so a stream ending one byte past unpackedLength is kTooLong,
        // while one ending exactly at it is kEnded.
        if (produced_ > unpackedLength_) {
            verdict_ = Verdict::kTooLong;
        } else if (result == Z_STREAM_END) {
            verdict_ = Verdict::kEnded;
        } else if (result == Z_MEM_ERROR) {
            verdict_ = Verdict::kNoMemory;
        } else if (result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_STREAM_ERROR) {
            verdict_ = Verdict::kCorrupt;
        } else if (result == Z_BUF_ERROR || (stream.avail_in == 0 && stream.avail_out != 0)) {
            break;  // every byte of the piece taken, nothing more to give out
        }
    }
    return verdict_;
}
