#include <fstream>
#include <vector>

#include "cli/formatting.h"
#include "cli/stored_file_report.h"
#include "filter/packed/packed_format.h"
#include "filter/packed/packed_stream_check.h"

namespace {

constexpr std::streamsize kPiece = 64 * 1024;

// Decodes the stream that follows the header in pieces, keeping none of it.
// A header that states more than its stream could hold is damage whatever
// the stream holds; the stream is decoded all the same (its own size bounds
// the work) for how much it gives, which tells a new copy cut short.
void CheckStream(std::ifstream& in, StoredFileReport* report) {
    PackedStreamCheck check(report->unpackedLength);
    std::vector<char> piece(kPiece);
    while (check.Current() == PackedStreamCheck::Verdict::kDecoding && in) {
        in.read(piece.data(), kPiece);
        check.Feed(reinterpret_cast<const BYTE*>(piece.data()), static_cast<DWORD>(in.gcount()));
    }
    report->produced = check.Produced();
    report->streamCut = check.Current() == PackedStreamCheck::Verdict::kDecoding && !in.bad();
    const ULONGLONG streamSize = report->storedSize - kPackedHeaderSize;
    if (!UnpackedLengthIsPlausible(streamSize, report->unpackedLength)) {
        report->damage = "its header states " + std::to_string(report->unpackedLength) +
                         " bytes, more than a stream of " + std::to_string(streamSize) + " bytes can hold";
        return;
    }
    if (in.bad()) {
        report->damage = "cannot be read to its end";
        return;
    }
    switch (check.Current()) {
    case PackedStreamCheck::Verdict::kEnded:
        if (check.Produced() == report->unpackedLength) {
            report->streamValid = true;
            return;
        }
        [[fallthrough]];
    case PackedStreamCheck::Verdict::kDecoding:
        report->damage = "the stream ends after " + std::to_string(check.Produced()) + " of " +
                         std::to_string(report->unpackedLength) + " bytes";
        return;
    case PackedStreamCheck::Verdict::kTooLong:
        report->damage =
            "the stream holds more than the " + std::to_string(report->unpackedLength) + " bytes its header states";
        return;
    case PackedStreamCheck::Verdict::kCorrupt:
        report->damage = "the stream does not decode";
        return;
    case PackedStreamCheck::Verdict::kNoMemory:
        report->damage = "not enough memory to decode it";
        return;
    }
}

}  // namespace

StoredFileReport InspectStoredFile(const std::filesystem::path& file) {
    StoredFileReport report;
    // Only a regular file is opened: a FIFO would wait for a writer, a
    // device would be read as if it were a file.
    std::error_code failure;
    const std::filesystem::file_type type = std::filesystem::status(file, failure).type();
    if (type != std::filesystem::file_type::regular) {
        report.error = type == std::filesystem::file_type::not_found ? "cannot be read"
                       : type == std::filesystem::file_type::directory ? "is a directory"
                                                                       : "is not a regular file";
        return report;
    }
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0 || !in.seekg(0)) {
        report.error = "cannot be read";
        return report;
    }
    report.storedSize = static_cast<ULONGLONG>(size);
    // Only the header says what the file is: a plain file's content is never read.
    BYTE header[kPackedHeaderSize] = {};
    in.read(reinterpret_cast<char*>(header), kPackedHeaderSize);
    if (in.bad()) {
        report.error = "cannot be read";
        return report;
    }
    report.readable = true;
    // As the filter sees it: shorter than a header is plain, whatever its first bytes.
    report.packed = in.gcount() == kPackedHeaderSize && IsPackedMagic(header, kPackedHeaderSize);
    if (!report.packed) {
        report.unpackedLength = static_cast<DWORD>(report.storedSize);
        return report;
    }
    report.unpackedLength = DecodeUnpackedLength(header + sizeof(kPackedMagic));
    CheckStream(in, &report);
    return report;
}

std::string DescribeStoredFile(const StoredFileReport& report) {
    if (!report.readable) {
        return report.error;
    }
    if (!report.packed) {
        return "plain, " + std::to_string(report.storedSize) + " bytes";
    }
    return "packed, stored " + std::to_string(report.storedSize) + ", unpacked " +
           std::to_string(report.unpackedLength) + ", ratio " + StoredRatio(report.storedSize, report.unpackedLength) +
           ", " + (report.streamValid ? "stream valid" : "stream damaged: " + report.damage);
}
