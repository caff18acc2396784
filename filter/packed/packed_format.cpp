/*
 * Builds and checks the packed-file header, and packs or unpacks whole contents held in memory.
 * The header helpers read the magic and the little-endian length field. The bound and the
 * plausibility test size buffers and reject damaged headers before anything is allocated.
 * PackStream and UnpackStream wrap the caller's buffers in MemoryBytes so the piecewise Packer and
 * UnpackTo run over memory instead of lower files.
 */
#include "filter/packed/packed_format.h"

#include <cstring>

bool IsPackedMagic(const BYTE* firstBytes, DWORD count) {
    return count >= 2 && firstBytes[0] == kPackedMagic[0] && firstBytes[1] == kPackedMagic[1];
}

// 64-bit so a length near 4 GiB cannot wrap; e.g. 1000 gives 1000 + 10 + 18 = 1028.
ULONGLONG PackedStreamBound(DWORD length) { return ULONGLONG{length} + length / 100 + 18; }

bool UnpackedLengthIsPlausible(ULONGLONG streamSize, DWORD unpackedLength) {
    constexpr ULONGLONG kMaxDeflateExpansion = 1032;
    constexpr ULONGLONG kExpansionSlack = 64;
    // A 64-bit streamSize keeps the product from overflowing; e.g. a 10-byte stream allows at most
    // 10 × 1032 + 64 = 10384 bytes.
    return unpackedLength <= streamSize * kMaxDeflateExpansion + kExpansionSlack;
}

void EncodeUnpackedLength(DWORD length, BYTE out[4]) {
    for (int i = 0; i < 4; ++i) {
        // Byte i holds bits 8i to 8i+7: 0x12345678 becomes 78 56 34 12.
        out[i] = static_cast<BYTE>(length >> (8 * i));
    }
}

DWORD DecodeUnpackedLength(const BYTE in[4]) {
    return DWORD{in[0]} | DWORD{in[1]} << 8 | DWORD{in[2]} << 16 | DWORD{in[3]} << 24;
}

namespace {

// A buffer read or written in turn, as a source or a sink.
class MemoryBytes : public ByteSource, public ByteSink {
public:
    MemoryBytes(BYTE* bytes, DWORD size) : bytes_(bytes), size_(size) {}
    bool Read(BYTE* buffer, DWORD count) override { return Move(buffer, bytes_ + at_, count); }
    bool Write(const BYTE* bytes, DWORD count) override { return Move(bytes_ + at_, bytes, count); }

private:
    bool Move(BYTE* to, const BYTE* from, DWORD count) {
        // at_ grows only by checked counts, so size_ - at_ never underflows; a request past the
        // end fails and moves nothing.
        if (count > size_ - at_) {
            return false;
        }
        std::memcpy(to, from, count);
        at_ += count;
        return true;
    }

    BYTE* bytes_;
    DWORD size_;
    DWORD at_ = 0;
};

}  // namespace

PackResult PackStream(const BYTE* content, DWORD length, LONG level, BYTE* stream, DWORD streamRoom) {
    MemoryBytes source(const_cast<BYTE*>(content), length);
    MemoryBytes sink(stream, streamRoom);
    Packer packer;
    DWORD size = 0;
    StreamStatus status = packer.Start(level);
    if (status == StreamStatus::kOk) {
        status = packer.Run(source, length, sink, &size);
    }
    // A failed status reports size 0.
    return PackResult{status, status == StreamStatus::kOk ? size : 0};
}

UnpackResult UnpackStream(const BYTE* stream, DWORD streamSize, BYTE* content, DWORD unpackedLength) {
    MemoryBytes source(const_cast<BYTE*>(stream), streamSize);
    MemoryBytes sink(content, unpackedLength);
    DWORD produced = 0;
    switch (UnpackTo(source, streamSize, unpackedLength, sink, &produced)) {
    case StreamStatus::kOk:
        return UnpackResult{UnpackStatus::kOk, produced};
    case StreamStatus::kNoMemory:
        return UnpackResult{UnpackStatus::kNoMemory, 0};
    default:
        return UnpackResult{UnpackStatus::kCorrupt, 0};
    }
}
