// Checks a packed file's stream without holding it or its content: the stream
// is fed in pieces of any size and decoded into a small scratch buffer that
// is overwritten as it goes, so memory stays bounded whatever the file's
// size or its header's claim. For the tools that inspect stored files; the
// filter itself unpacks whole.
#pragma once

#include <memory>

#include "platform/types.h"

class PackedStreamCheck {
public:
    enum class Verdict {
        kDecoding,  // no verdict yet: feed the next piece
        kEnded,     // the stream ended; Produced() says after how many bytes
        kTooLong,   // it holds more than the header states: damaged
        kCorrupt,   // zlib rejected it
        kNoMemory,  // zlib ran out of memory
    };

    // `unpackedLength` is the header's.
    explicit PackedStreamCheck(DWORD unpackedLength);
    ~PackedStreamCheck();
    PackedStreamCheck(const PackedStreamCheck&) = delete;
    PackedStreamCheck& operator=(const PackedStreamCheck&) = delete;

    // Decodes the next piece, and returns the verdict so far. Once it is not
    // kDecoding, further pieces are ignored (bytes after the stream's end
    // play no part, as for the filter).
    Verdict Feed(const BYTE* piece, DWORD size);
    Verdict Current() const { return verdict_; }
    // Unpacked bytes the stream produced so far; never more than one
    // scratch buffer past the stated length.
    ULONGLONG Produced() const { return produced_; }

private:
    struct Inflater;
    std::unique_ptr<Inflater> inflater_;
    DWORD unpackedLength_;
    ULONGLONG produced_ = 0;
    Verdict verdict_ = Verdict::kDecoding;
};
