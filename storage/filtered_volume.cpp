/*
 * Builds a FilteredVolume in the setup order its header gives and stops at the first step that
 * fails, with a message naming the library path or the root. Members built so far are released by
 * their unique_ptrs.
 */
#include "platform/last_error.h"
#include "storage/error_codes.h"
#include "storage/filtered_volume.h"

std::unique_ptr<FilteredVolume> FilteredVolume::Open(const std::string& rootUtf8, std::string* error,
                                                     const LowerWrap& wrap) {
    std::unique_ptr<FilteredVolume> volume(new FilteredVolume);
    std::string libraryPath = DefaultFilterLibraryPath();
    std::string reason;
    volume->library_ = FilterLibrary::Load(libraryPath, &reason);
    if (!volume->library_) {
        *error = libraryPath + ": " + reason;
        return nullptr;
    }
    volume->lower_ = HostDirectoryVolume::Open(rootUtf8);
    // ErrorText reads the error the failed open left, before any other call can replace it.
    if (!volume->lower_) {
        *error = rootUtf8 + ": " + ErrorText(GetLastError());
        return nullptr;
    }
    // The disk handle is only carried by the filter; the lower volume stands for it.
    const DWORD_PTR* hooks = wrap ? wrap(volume->lower_->Hooks()) : volume->lower_->Hooks();
    volume->hooked_ = HookedVolume::Hook(volume->Filter(), volume->lower_.get(), hooks);
    if (!volume->hooked_) {
        *error = rootUtf8 + ": the filter refused the volume: " + ErrorText(GetLastError());
        return nullptr;
    }
    return volume;
}
