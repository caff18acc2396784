/*
 * Sizes the stream buffer with compressBound so compress2 always has room, then joins the first
 * two bytes of kPackedMagic, the four-byte encoded length, and only the `size` bytes that
 * compress2 reports it used.
 */
#include "tests/support/packed_image.h"

#include <zlib.h>

#include "filter/packed/packed_format.h"

std::vector<BYTE> PackedImage(const std::vector<BYTE>& content, LONG level) {
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    std::vector<BYTE> stream(size);
    if (compress2(stream.data(), &size, content.data(), static_cast<uLong>(content.size()), level) != Z_OK) {
        return {};
    }
    std::vector<BYTE> image(kPackedMagic, kPackedMagic + 2);
    BYTE header[4];
    EncodeUnpackedLength(static_cast<DWORD>(content.size()), header);
    image.insert(image.end(), header, header + 4);
    image.insert(image.end(), stream.begin(), stream.begin() + static_cast<long>(size));
    return image;
}
