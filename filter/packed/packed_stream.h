// Packing and unpacking through bounded buffers: deflate and inflate in a
// loop over pieces read from a source and written to a sink, so that memory
// stays the same whatever the size of the content or of the stream. zlib's
// own allocations come from the platform heap.
//
// Packing writes exactly the stream compress2 makes of the whole content at
// the same level: deflate with zlib's defaults (window 15, memory level 8,
// default strategy), fed with Z_NO_FLUSH and the last piece with Z_FINISH.
// The pieces are whole multiples of the largest stored block (65 535 bytes)
// and the output room holds a piece's stored blocks, so that level 0 cuts its
// stored blocks where compress2 does too.
#pragma once

#include "platform/types.h"

// Where a stream's bytes come from and where they go: the filter reads and
// writes the lower volume through these. Each call moves exactly `count`
// bytes or fails (the implementation keeps its own error).
class ByteSource {
public:
    virtual bool Read(BYTE* buffer, DWORD count) = 0;

protected:
    ~ByteSource() = default;
};

class ByteSink {
public:
    virtual bool Write(const BYTE* bytes, DWORD count) = 0;

protected:
    ~ByteSink() = default;
};

enum class StreamStatus {
    kOk,
    kRejected,      // packing: a level zlib does not accept
    kCorrupt,       // unpacking: a damaged or cut stream, or more content than stated
    kNoMemory,      // zlib or a buffer could not be allocated
    kTooLarge,      // packing: the stream would not fit a packed file's 32-bit sizes
    kSourceFailed,  // the source's Read failed
    kSinkFailed,    // the sink's Write failed
};

// The Win32 error a failure stands for, set as the last error; a failed
// source or sink keeps the error it set itself.
void SetStreamError(StreamStatus status);

// One packing: Start allocates (so a level zlib rejects fails before anything
// is read or written), Run packs `length` bytes of `source` into `sink`.
class Packer {
public:
    Packer() = default;
    ~Packer();
    Packer(const Packer&) = delete;
    Packer& operator=(const Packer&) = delete;

    StreamStatus Start(LONG level);
    // *streamSize: the bytes written to the sink on success.
    StreamStatus Run(ByteSource& source, DWORD length, ByteSink& sink, DWORD* streamSize);

    struct State;

private:
    State* state_ = nullptr;
};

// Unpacks a stream of `streamSize` bytes read from `source` into `sink`:
// kOk once the stream ends (bytes after its end are not read as content), with
// *produced the content's length, which may be less than `unpackedLength`
// but never more: a stream that holds more is kCorrupt, and nothing beyond
// `unpackedLength` reaches the sink.
StreamStatus UnpackTo(ByteSource& source, DWORD streamSize, DWORD unpackedLength, ByteSink& sink,
                      DWORD* produced);
