/*
 * Caches each packed file's unpacked length under its folded name, together with the stored size
 * and last write time it was read at. Of looks in the cache under the lock, reads the header with
 * the lock released when the entry misses, then stores the result. PackedWithin only consults the
 * cache, and Forget drops a name and everything beneath it.
 */
#include "storage/fuse/unpacked_lengths.h"

#include "lower/fat_rules/name_matching.h"
#include "storage/packed_length.h"
#include "storage/volume_path.h"

std::optional<DWORD> UnpackedLengths::Of(const LowerHooks& lower, const WString& path, const WIN32_FIND_DATAW& data) {
    const WString folded = FoldName(path);
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = known_.find(folded);
        // A hit needs both size halves and both last-write halves to equal what the search just
        // reported. Any difference falls through to a fresh header read.
        if (found != known_.end() && found->second.sizeLow == data.nFileSizeLow &&
            found->second.sizeHigh == data.nFileSizeHigh &&
            found->second.lastWrite.dwLowDateTime == data.ftLastWriteTime.dwLowDateTime &&
            found->second.lastWrite.dwHighDateTime == data.ftLastWriteTime.dwHighDateTime) {
            // Renamed in case only, perhaps: the content is the same.
            found->second.spelling = data.cFileName;
            return found->second.unpacked;
        }
    }
    // Read with no lock held: headers of other files are read meanwhile.
    DWORD length = 0;
    std::optional<DWORD> unpacked;
    if (ReadUnpackedLength(lower, path.c_str(), &length)) {
        unpacked = length;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // A plain file is remembered too, with an empty length, so it is not read again while it stays
    // unchanged.
    known_[folded] = Known{data.nFileSizeLow, data.nFileSizeHigh, data.ftLastWriteTime, unpacked, data.cFileName};
    return unpacked;
}

std::optional<WString> UnpackedLengths::PackedWithin(const WString& path, DWORD largest) {
    const WString folded = FoldName(path);
    std::lock_guard<std::mutex> guard(lock_);
    auto found = known_.find(folded);
    // Unknown names, names last found plain, and lengths above largest all give nothing. For
    // example, an unpacked 4096 with largest 4095 gives nullopt.
    if (found == known_.end() || !found->second.unpacked || *found->second.unpacked > largest) {
        return std::nullopt;
    }
    return JoinVolumePath(ParentOfVolumePath(path), found->second.spelling);
}

void UnpackedLengths::Forget(const WString& path) {
    if (path.empty()) {
        return;  // an unlinked file's: nothing of it is kept
    }
    const WString folded = FoldName(path);
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = known_.lower_bound(folded); it != known_.end() && it->first.compare(0, folded.size(), folded) == 0;) {
        // A prefix match alone would also take a sibling such as \a\bc when forgetting \a\b. Only
        // the name itself, or a key that continues with a backslash, counts as beneath it.
        const bool beneath = it->first.size() == folded.size() || it->first[folded.size()] == '\\';
        it = beneath ? known_.erase(it) : std::next(it);
    }
}
