#include "storage/fuse/unpacked_lengths.h"

#include "storage/packed_length.h"
#include "storage/volume_path.h"

std::optional<DWORD> UnpackedLengths::Of(const LowerHooks& lower, const WString& path, const WIN32_FIND_DATAW& data) {
    const WString folded = FoldVolumePath(path);
    auto found = known_.find(folded);
    if (found != known_.end() && found->second.sizeLow == data.nFileSizeLow &&
        found->second.sizeHigh == data.nFileSizeHigh &&
        found->second.lastWrite.dwLowDateTime == data.ftLastWriteTime.dwLowDateTime &&
        found->second.lastWrite.dwHighDateTime == data.ftLastWriteTime.dwHighDateTime) {
        return found->second.unpacked;
    }
    DWORD length = 0;
    std::optional<DWORD> unpacked;
    if (ReadUnpackedLength(lower, path.c_str(), &length)) {
        unpacked = length;
    }
    known_[folded] = Known{data.nFileSizeLow, data.nFileSizeHigh, data.ftLastWriteTime, unpacked};
    return unpacked;
}

void UnpackedLengths::Forget(const WString& path) {
    if (path.empty()) {
        return;  // an unlinked file's: nothing of it is kept
    }
    const WString folded = FoldVolumePath(path);
    for (auto it = known_.lower_bound(folded); it != known_.end() && it->first.compare(0, folded.size(), folded) == 0;) {
        const bool beneath = it->first.size() == folded.size() || it->first[folded.size()] == '\\';
        it = beneath ? known_.erase(it) : std::next(it);
    }
}
