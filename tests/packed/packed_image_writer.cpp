// Writes packed-file images made by our bounded packer, each beside the plain
// content it holds, for an independent decoder to read back
// (check_packed_images.py).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/types.h"
#include "filter/packed/packed_format.h"
#include "tests/support/sample_content.h"

namespace {

// Writes bytes to path in binary mode and reports an open failure with perror. An empty vector
// skips fwrite, the file is always closed, and success needs both the write and the close.
bool WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// Lays out a packed file: the magic's two bytes, the unpacked length encoded at offset 2, then the
// stream from kPackedHeaderSize on. The image is cut to header plus stream, or to nothing when
// PackStream rejects the level.
std::vector<BYTE> PackedByUs(const std::vector<BYTE>& content, LONG level) {
    const DWORD length = static_cast<DWORD>(content.size());
    std::vector<BYTE> image(kPackedHeaderSize + static_cast<size_t>(PackedStreamBound(length)));
    image[0] = kPackedMagic[0];
    image[1] = kPackedMagic[1];
    EncodeUnpackedLength(length, image.data() + 2);
    PackResult packed = PackStream(content.data(), length, level, image.data() + kPackedHeaderSize,
                                   static_cast<DWORD>(image.size() - kPackedHeaderSize));
    image.resize(packed.status == StreamStatus::kOk ? kPackedHeaderSize + packed.streamSize : 0);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means a wrong argument count, 1 the first file that could not be written, and 0
    // that every file was written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: packed_image_writer DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[1];
    // Each name gives the content and level. The pieces samples run past three lots of sixteen 65
    // 535-byte pieces, plus 17 bytes.
    struct Sample {
        const char* name;
        std::vector<BYTE> content;
        LONG level;
    } samples[] = {
        {"empty-9", {}, 9},
        {"one-byte-1", {0x41}, 1},
        {"text-1", SampleText(100000), 1},
        {"text-9", SampleText(100000), 9},
        {"text-default", SampleText(100000), -1},
        {"text-stored", SampleText(70000), 0},
        {"noise-6", SampleNoise(65536), 6},
        {"zeros-9", std::vector<BYTE>(1 << 20, 0), 9},
        {"text-stored-pieces", SampleText(3 * 1048560 + 17), 0},
        {"noise-9-pieces", SampleNoise(3 * 1048560 + 17), 9},
    };
    for (const Sample& sample : samples) {
        // Each sample yields NAME.packed and NAME.plain in the directory, so a decoder can compare
        // one with the other.
        const std::string base = directory + "/" + sample.name;
        if (!WriteFile(base + ".packed", PackedByUs(sample.content, sample.level)) ||
            !WriteFile(base + ".plain", sample.content)) {
            return 1;
        }
    }
    return 0;
}
