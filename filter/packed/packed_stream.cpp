#include "filter/packed/packed_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "platform/heap_buffer.h"
#include "platform/last_error.h"

// zlib counts in uInt and uLong (uLong is 32 bits under mingw-w64 and 64 bits
// on Linux); every length crosses into them here, and none is above 32 bits.

namespace {

// The largest stored block deflate makes.
constexpr DWORD kMaxStoredBlock = 65535;
// Content read per deflate call: whole stored blocks, so that level 0 cuts
// its blocks where compress2 does; about 1 MiB, so that a file costs few
// lower calls and memory stays a few MiB.
constexpr DWORD kPackPiece = 16 * kMaxStoredBlock;
// Room for a piece's stored blocks (each with a header of at most 6 bytes),
// the zlib header and the check value.
constexpr DWORD kPackRoom = kPackPiece + kPackPiece / 1000 + 64;
// Stream read per inflate call, and content made per call.
constexpr DWORD kUnpackPiece = 256 * 1024;
constexpr DWORD kUnpackRoom = 1024 * 1024;
constexpr ULONGLONG kMaxStream = 0xFFFFFFFFu;

voidpf HeapZalloc(voidpf, uInt items, uInt size) {
    if (size != 0 && items > SIZE_MAX / size) {
        return Z_NULL;
    }
    return HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(items) * size);
}

void HeapZfree(voidpf, voidpf block) { HeapFree(GetProcessHeap(), 0, block); }

void UseProcessHeap(z_stream* stream) {
    stream->zalloc = HeapZalloc;
    stream->zfree = HeapZfree;
    stream->opaque = Z_NULL;
}

}  // namespace

void SetStreamError(StreamStatus status) {
    switch (status) {
    case StreamStatus::kRejected:
        SetLastError(ERROR_INVALID_PARAMETER);
        break;
    case StreamStatus::kCorrupt:
        SetLastError(ERROR_FILE_CORRUPT);
        break;
    case StreamStatus::kNoMemory:
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        break;
    case StreamStatus::kTooLarge:
        SetLastError(ERROR_FILE_TOO_LARGE);
        break;
    case StreamStatus::kOk:
    case StreamStatus::kSourceFailed:
    case StreamStatus::kSinkFailed:
        break;
    }
}

struct Packer::State {
    z_stream stream{};
    HeapBuffer input{kPackPiece};
    HeapBuffer output{kPackRoom};
};

Packer::~Packer() {
    if (state_ != nullptr) {
        deflateEnd(&state_->stream);
        state_->~State();
        HeapFree(GetProcessHeap(), 0, state_);
    }
}

StreamStatus Packer::Start(LONG level) {
    void* block = HeapAlloc(GetProcessHeap(), 0, sizeof(State));
    if (block == nullptr) {
        return StreamStatus::kNoMemory;
    }
    auto* state = new (block) State;
    if (!state->input || !state->output) {
        state->~State();
        HeapFree(GetProcessHeap(), 0, block);
        return StreamStatus::kNoMemory;
    }
    UseProcessHeap(&state->stream);
    int result = deflateInit(&state->stream, static_cast<int>(level));
    if (result != Z_OK) {
        state->~State();
        HeapFree(GetProcessHeap(), 0, block);
        return result == Z_MEM_ERROR ? StreamStatus::kNoMemory : StreamStatus::kRejected;
    }
    state_ = state;
    return StreamStatus::kOk;
}

StreamStatus Packer::Run(ByteSource& source, DWORD length, ByteSink& sink, DWORD* streamSize) {
    z_stream& stream = state_->stream;
    DWORD remaining = length;
    ULONGLONG written = 0;
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        DWORD piece = std::min(remaining, kPackPiece);
        if (piece != 0 && !source.Read(state_->input.data(), piece)) {
            return StreamStatus::kSourceFailed;
        }
        remaining -= piece;
        flush = remaining == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = state_->input.data();
        stream.avail_in = static_cast<uInt>(piece);
        do {
            stream.next_out = state_->output.data();
            stream.avail_out = static_cast<uInt>(kPackRoom);
            // Z_BUF_ERROR only says no progress was possible; the loop's
            // conditions decide. Nothing else can fail once started.
            deflate(&stream, flush);
            DWORD made = kPackRoom - static_cast<DWORD>(stream.avail_out);
            written += made;
            if (written > kMaxStream) {
                return StreamStatus::kTooLarge;
            }
            if (made != 0 && !sink.Write(state_->output.data(), made)) {
                return StreamStatus::kSinkFailed;
            }
        } while (stream.avail_out == 0);
    }
    *streamSize = static_cast<DWORD>(written);
    return StreamStatus::kOk;
}

StreamStatus UnpackTo(ByteSource& source, DWORD streamSize, DWORD unpackedLength, ByteSink& sink,
                      DWORD* produced) {
    HeapBuffer input(kUnpackPiece);
    HeapBuffer output(kUnpackRoom);
    if (!input || !output) {
        return StreamStatus::kNoMemory;
    }
    z_stream stream{};
    UseProcessHeap(&stream);
    int result = inflateInit(&stream);
    if (result != Z_OK) {
        return result == Z_MEM_ERROR ? StreamStatus::kNoMemory : StreamStatus::kCorrupt;
    }
    struct End {
        z_stream* stream;
        ~End() { inflateEnd(stream); }
    } end{&stream};

    DWORD remaining = streamSize;
    DWORD made = 0;
    do {
        if (stream.avail_in == 0 && remaining != 0) {
            DWORD piece = std::min(remaining, kUnpackPiece);
            if (!source.Read(input.data(), piece)) {
                return StreamStatus::kSourceFailed;
            }
            remaining -= piece;
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(piece);
        }
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(kUnpackRoom);
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_MEM_ERROR) {
            return StreamStatus::kNoMemory;
        }
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            return StreamStatus::kCorrupt;  // Z_DATA_ERROR, Z_NEED_DICT
        }
        DWORD piece = kUnpackRoom - static_cast<DWORD>(stream.avail_out);
        if (piece > unpackedLength - made) {
            return StreamStatus::kCorrupt;  // more content than the header states
        }
        if (piece != 0 && !sink.Write(output.data(), piece)) {
            return StreamStatus::kSinkFailed;
        }
        made += piece;
        if (result == Z_BUF_ERROR && stream.avail_in == 0 && remaining == 0) {
            return StreamStatus::kCorrupt;  // the stream is cut short
        }
    } while (result != Z_STREAM_END);
    *produced = made;
    return StreamStatus::kOk;
}
