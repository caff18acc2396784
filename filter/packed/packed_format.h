// The packed-file format: a file the filter has compressed.
//
//   offset 0, 2 bytes   magic 0x24 0xA1
//   offset 2, 4 bytes   unpacked length, unsigned 32-bit little-endian
//   offset 6, the rest  one zlib stream (RFC 1950) of the whole content
//
// Nothing follows the stream: its length is the file size minus 6. There is
// no version, no flags and no record of the level. A file that does not
// begin with the magic is plain.
#pragma once

#include "filter/packed/packed_stream.h"
#include "platform/types.h"

constexpr BYTE kPackedMagic[2] = {0x24, 0xA1};
constexpr DWORD kPackedHeaderSize = 6;

// True exactly when at least two bytes were read and they are the magic.
bool IsPackedMagic(const BYTE* firstBytes, DWORD count);

// The output room a one-buffer PackStream needs for a content of `length`
// bytes: length + length / 100 + 18, more than compress2 can need. Computed in
// 64 bits; callers refuse a bound beyond 32 bits.
ULONGLONG PackedStreamBound(DWORD length);

// Deflate expands at most about 1032:1. False when a header states more
// than a stream of `streamSize` bytes could hold: the file is damaged, and
// nothing may be allocated or decoded on the strength of its header.
bool UnpackedLengthIsPlausible(ULONGLONG streamSize, DWORD unpackedLength);

// The header's unpacked-length field, little-endian.
void EncodeUnpackedLength(DWORD length, BYTE out[4]);
DWORD DecodeUnpackedLength(const BYTE in[4]);

// Stored blocks: no compression, so packing fails only for want of memory.
constexpr LONG kStoredBlocksLevel = 0;

// Whole contents and streams in memory, through the bounded packer and
// unpacker of packed_stream.h, for the tools and the tests.

struct PackResult {
    StreamStatus status;  // kOk, kRejected for a level zlib does not accept, kNoMemory
    DWORD streamSize;     // the stream's length on success
};

// Packs `content` at `level` (passed unchanged) into `stream`, which must
// hold PackedStreamBound(length) bytes: the stream compress2 makes.
PackResult PackStream(const BYTE* content, DWORD length, LONG level, BYTE* stream, DWORD streamRoom);

enum class UnpackStatus {
    kOk,       // the stream ended within the stated length
    kCorrupt,  // a damaged or cut stream, or one that holds more than stated
    kNoMemory, // zlib ran out of memory
};

struct UnpackResult {
    UnpackStatus status;
    DWORD produced;  // bytes written to `content`; only these may be used
};

// Unpacks a whole stream into `content`, which holds `unpackedLength` bytes
// (the header's length). A stream that ends cleanly with fewer bytes than
// stated is kOk with the produced length.
UnpackResult UnpackStream(const BYTE* stream, DWORD streamSize, BYTE* content, DWORD unpackedLength);
