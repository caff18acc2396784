#include "storage/fuse/packed_images.h"

#include "filter/packed/packed_format.h"
#include "platform/last_error_guard.h"

namespace {

// A stored file opened through the lower volume, closed with the scope.
class StoredFile {
public:
    StoredFile(const LowerHooks& lower, const WString& name)
        : lower_(lower),
          handle_(lower.CreateFileW(lower.lowerVolume, nullptr, name.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~StoredFile() {
        if (IsOpen()) {
            lower_.CloseFile(Word());
        }
    }
    StoredFile(const StoredFile&) = delete;
    StoredFile& operator=(const StoredFile&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    DWORD_PTR Word() const { return reinterpret_cast<DWORD_PTR>(handle_); }

    // Exactly `count` bytes from the current position: the lower layer may
    // return fewer than asked at a time.
    bool ReadWhole(BYTE* buffer, DWORD count) {
        while (count != 0) {
            DWORD done = 0;
            if (!lower_.ReadFile(Word(), buffer, count, &done, nullptr) || done == 0) {
                return false;
            }
            buffer += done;
            count -= done;
        }
        return true;
    }

private:
    const LowerHooks& lower_;
    const HANDLE handle_;
};

}  // namespace

PackedImage::~PackedImage() { *held_ -= reserved_; }

std::unique_ptr<PackedImage> PackedImages::Read(const LowerHooks& lower, const WString& name) {
    // A file that yields no image is opened through the filter next, which
    // sets the error the caller sees.
    LastErrorGuard keep;
    StoredFile stored(lower, name);
    BY_HANDLE_FILE_INFORMATION information{};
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
    if (held_->fetch_add(unpacked) + unpacked > kHeld) {
        *held_ -= unpacked;
        return nullptr;
    }
    std::unique_ptr<PackedImage> image(new PackedImage(held_, unpacked));
    image->content_.resize(unpacked);
    const UnpackResult result =
        UnpackStream(packed.data() + kPackedHeaderSize, streamSize, image->content_.data(), unpacked);
    if (result.status != UnpackStatus::kOk) {
        return nullptr;
    }
    image->content_.resize(result.produced);
    information.nFileSizeLow = result.produced;
    image->information_ = information;
    return image;
}
