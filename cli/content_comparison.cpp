/*
 * Compares a stored file's content, as the filter gives it, with a plain file, in 64 KiB pieces. A
 * plain decoded side is pushed by PushPlain; a packed one is unpacked by UnpackTo from a
 * FileSource placed past its header. Both feed one ComparingSink, which reads the matching span of
 * the plain file and flags the first difference.
 */
#include "cli/content_comparison.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "filter/packed/packed_format.h"

namespace {

constexpr DWORD kPiece = 64 * 1024;

class FileSource : public ByteSource {
public:
    explicit FileSource(std::ifstream& in) : in_(in) {}
    bool Read(BYTE* buffer, DWORD count) override {
        return static_cast<bool>(in_.read(reinterpret_cast<char*>(buffer), count));
    }

private:
    std::ifstream& in_;
};

// Takes the decoded side's bytes and compares each with the plain side's;
// stops the decoding at the first difference.
class ComparingSink : public ByteSink {
public:
    explicit ComparingSink(std::ifstream& plain) : plain_(plain), expected_(kPiece) {}
    bool Write(const BYTE* bytes, DWORD count) override {
        while (count > 0 && !differs_) {
            const DWORD piece = count < kPiece ? count : kPiece;
            plain_.read(expected_.data(), piece);
            // A plain file that ends early counts as a difference too: for example, a 100-byte
            // piece against 60 bytes left gives a gcount of 60, not 100.
            differs_ = static_cast<DWORD>(plain_.gcount()) != piece ||
                       !std::equal(bytes, bytes + piece, reinterpret_cast<const BYTE*>(expected_.data()));
            bytes += piece;
            count -= piece;
        }
        return !differs_;
    }
    bool Differs() const { return differs_; }

private:
    std::ifstream& plain_;
    std::vector<char> expected_;
    bool differs_ = false;
};

// Feeds the whole of a plain file to `sink`; false when it cannot be read.
bool PushPlain(std::ifstream& in, ComparingSink& sink) {
    std::vector<char> piece(kPiece);
    // The last read may be short or empty; gcount gives what was read, and an empty write changes
    // nothing.
    while (in && !sink.Differs()) {
        in.read(piece.data(), kPiece);
        sink.Write(reinterpret_cast<const BYTE*>(piece.data()), static_cast<DWORD>(in.gcount()));
    }
    // Running out of input sets eof and fail, not bad, so only a real read error makes this false.
    return !in.bad();
}

}  // namespace

ContentComparison CompareContent(const std::filesystem::path& decoded, const StoredFileReport& report,
                                 const std::filesystem::path& plain) {
    ContentComparison comparison;
    std::ifstream decodedIn(decoded, std::ios::binary);
    std::ifstream plainIn(plain, std::ios::binary);
    if (!report.readable || !decodedIn || !plainIn) {
        return comparison;
    }
    ComparingSink sink(plainIn);
    if (!report.packed) {
        comparison.readable = PushPlain(decodedIn, sink);
        comparison.decodedWhole = true;
    } else if (report.storedSize - kPackedHeaderSize <= 0xFFFFFFFFu) {
        // Decoded in pieces and never past the header's length, whatever the header claims.
        decodedIn.seekg(kPackedHeaderSize);
        FileSource source(decodedIn);
        DWORD produced = 0;
        const StreamStatus status =
            UnpackTo(source, static_cast<DWORD>(report.storedSize - kPackedHeaderSize), report.unpackedLength, sink,
                     &produced);
        // A damaged stream still counts as readable; only a failing source or a lack of memory
        // does not.
        comparison.readable = status != StreamStatus::kSourceFailed && status != StreamStatus::kNoMemory;
        comparison.decodedWhole = status == StreamStatus::kOk && produced == report.unpackedLength;
    }
    comparison.differs = sink.Differs();
    // Checked only when no difference was found; any byte left on the plain side makes it longer.
    comparison.plainLonger = !comparison.differs && plainIn.peek() != std::char_traits<char>::eof();
    comparison.readable = comparison.readable && !plainIn.bad();
    return comparison;
}
