/*
 * Reads a packed stored file whole through the lower volume and checks its header and lengths. It
 * then reserves the unpacked size against a byte count shared with every image and unpacks into a
 * PackedImage. The image's destructor gives the reservation back.
 */
#include "storage/fuse/packed_images.h"

#include "filter/packed/packed_format.h"
#include "platform/last_error_guard.h"
#include "storage/stored_file.h"

PackedImage::~PackedImage() { *held_ -= reserved_; }

std::unique_ptr<PackedImage> PackedImages::Read(const LowerHooks& lower, const WString& name, size_t room) {
    // A file that yields no image is opened through the filter next, which
    // sets the error the caller sees.
    LastErrorGuard keep;
    StoredFile stored(lower, name.c_str());
    BY_HANDLE_FILE_INFORMATION information{};
    // Rejects directories, sizes with a nonzero high word, files shorter than the header, and
    // streams larger than any kLargest content could pack to.
    if (!stored.IsOpen() || !lower.GetFileInformationByHandle(stored.Word(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || information.nFileSizeHigh != 0 ||
        information.nFileSizeLow < kPackedHeaderSize ||
        information.nFileSizeLow - kPackedHeaderSize > PackedStreamBound(kLargest)) {
        return nullptr;
    }
    std::vector<BYTE> packed(information.nFileSizeLow);
    if (!stored.ReadWhole(packed.data(), information.nFileSizeLow) || !IsPackedMagic(packed.data(), 2)) {
        return nullptr;
    }
    const DWORD unpacked = DecodeUnpackedLength(packed.data() + sizeof(kPackedMagic));
    const DWORD streamSize = information.nFileSizeLow - kPackedHeaderSize;
    if (unpacked > kLargest || !UnpackedLengthIsPlausible(streamSize, unpacked)) {
        return nullptr;
    }
    // Reserved before the content is allocated; given back by the image.
    if (held_->fetch_add(unpacked) + unpacked > room) {
        *held_ -= unpacked;
        return nullptr;
    }
    std::unique_ptr<PackedImage> image(new PackedImage(held_, unpacked));
    image->content_.resize(unpacked);
    const UnpackResult result =
        UnpackStream(packed.data() + kPackedHeaderSize, streamSize, image->content_.data(), unpacked);
    if (result.status != UnpackStatus::kOk) {
        // The image already owns the reservation, so dropping it here returns the bytes.
        return nullptr;
    }
    image->content_.resize(result.produced);
    // The reported size is the bytes produced, while the reservation stays at the header's length.
    information.nFileSizeLow = result.produced;
    image->information_ = information;
    return image;
}
