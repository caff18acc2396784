// One file of the mount as the programs holding it see it. However many
// descriptors the programs open on one name, the bridge holds one filter
// handle for it: each open of a packed file through the filter makes a
// working copy of its own and the last close wins, so two handles would let
// a program that opens a file twice (sqlite, git) lose its own writes.
//
// A packed file opened for reading only may have no filter handle at first:
// it is read from its image (packed_images.h) until a call needs a handle.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/utf.h"
#include "storage/filter_file.h"
#include "storage/fuse/lock_order.h"
#include "storage/fuse/packed_images.h"

struct OpenFile {
    OpenFile(const FilterEntries& filter, HANDLE handle, WString name, bool canWrite)
        : file(filter, handle), path(std::move(name)), writable(canWrite) {}
    // Writable unless read-only, as the filter's open would have found it.
    OpenFile(const FilterEntries& filter, std::unique_ptr<PackedImage> held, WString name)
        : file(filter, INVALID_HANDLE_VALUE),
          image(std::move(held)),
          path(std::move(name)),
          writable((image->Information().dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {}

    // Closes the filter handle, so that the filter settles the stored file
    // (packs it and moves it into place) under the name it was opened by.
    // CloseFile's result; TRUE when there was nothing to settle.
    BOOL Settle() {
        std::lock_guard<RankedMutex> lock(io);
        written = false;
        return file.Close();
    }

    bool Written() {
        std::lock_guard<RankedMutex> lock(io);
        return written;
    }

    // Bytes of the image at `offset`, while the file is read from it;
    // nothing once a handle stands for it.
    std::optional<int> ReadImage(char* buffer, size_t size, off_t offset) {
        std::lock_guard<RankedMutex> lock(io);
        if (!image) {
            return std::nullopt;
        }
        const std::vector<BYTE>& content = image->Content();
        const size_t start = std::min(static_cast<size_t>(offset), content.size());
        const size_t count = std::min(size, content.size() - start);
        std::memcpy(buffer, content.data() + start, count);
        return static_cast<int>(count);
    }

    // The image's status, while the file is read from it.
    std::optional<BY_HANDLE_FILE_INFORMATION> ImageInformation() {
        std::lock_guard<RankedMutex> lock(io);
        return image ? std::optional(image->Information()) : std::nullopt;
    }

    // Under io, when a filter handle is opened: from then on the handle
    // stands for the file, and every change goes through it.
    void Adopt(HANDLE handle) {
        image.reset();
        file.Adopt(handle);
    }

    // Orders calls on `file`: a FilterHandle takes one call at a time.
    RankedMutex io{LockRank::kOpenFile};
    // Under io. Closed when the file was settled under its name by a rename,
    // an unlink or an fsync while still open; reopened under `path` at its
    // next use.
    FilterFile file;
    // Under io: the content the file had at its open, while no handle was
    // opened for it since (so nothing changed it); then null.
    std::unique_ptr<PackedImage> image;
    // Under io: something was written since the handle was opened, so a
    // settle would store a change.
    bool written = false;
    // The current name; empty once the name was unlinked or replaced.
    // Changed under the bridge's lock of that name (or of the whole tree)
    // and the table's lock together, so either is enough to read it.
    WString path;
    const bool writable;
    // Under the bridge's lock of the name: an attribute word set while open,
    // applied after the last close, since the filter replaces the stored
    // file at close and a read-only stored file cannot be replaced.
    std::optional<DWORD> pendingAttributes;
};
