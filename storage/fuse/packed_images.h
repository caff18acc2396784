// Packed files unpacked into memory for programs that only read them.
// The filter's open of a packed file makes a working copy on the card (an
// inode made, the content written and read back, deleted at the close); a
// file of at most kLargest bytes unpacked that is opened for reading only is
// served from its image instead, read from the stored file through the lower
// volume, as the bridge reads headers (packed_length.h). The image holds what
// the filter's working copy would: the content, the stored file's times and
// attributes.
//
// An image stands for the file only while nothing changed it: the bridge
// drops it (OpenFile::image) the moment it opens a filter handle for the
// name, which every change goes through; reads then go to that handle.
//
// The images held at once take at most kHeld bytes, and those made ahead of
// a program (opened_ahead.h) leave it half of that; an open past that, of a
// plain, larger, damaged or unreadable file, goes through the filter, which
// gives the same content or the error an image would have hidden.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "lower/table/lower_hooks.h"
#include "platform/utf.h"

class PackedImage {
public:
    ~PackedImage();
    PackedImage(const PackedImage&) = delete;
    PackedImage& operator=(const PackedImage&) = delete;

    const std::vector<BYTE>& Content() const { return content_; }
    // The stored file's attributes and times, with the content's length as
    // its size: what the filter's handle of its working copy reports.
    const BY_HANDLE_FILE_INFORMATION& Information() const { return information_; }

private:
    friend class PackedImages;
    PackedImage(std::shared_ptr<std::atomic<size_t>> held, size_t reserved)
        : held_(std::move(held)), reserved_(reserved) {}

    // The count of bytes held, shared with PackedImages so that an image may
    // outlive it; this image's share of it, returned at its end.
    const std::shared_ptr<std::atomic<size_t>> held_;
    const size_t reserved_;
    std::vector<BYTE> content_;
    BY_HANDLE_FILE_INFORMATION information_{};
};

class PackedImages {
public:
    // A program's binaries and libraries, a document, a photo: most files
    // a device keeps. Larger ones stream through the filter's working copy,
    // in bounded memory, whatever their size.
    static constexpr DWORD kLargest = 16u << 20;
    static constexpr size_t kHeld = size_t{64} << 20;
    // The most the images may hold once one made ahead of the program is
    // counted: the other half stays for the program's own opens.
    static constexpr size_t kHeldAhead = kHeld / 2;

    // The image of the stored file `name`; null when it is plain, a
    // directory, larger than kLargest unpacked, damaged or unreadable, or
    // when the images held, this one counted, would pass `room` (kHeld or
    // kHeldAhead). The caller holds the name's lock, so that no close of the
    // filter replaces the file meanwhile.
    std::unique_ptr<PackedImage> Read(const LowerHooks& lower, const WString& name, size_t room);

private:
    const std::shared_ptr<std::atomic<size_t>> held_ = std::make_shared<std::atomic<size_t>>(0);
};
