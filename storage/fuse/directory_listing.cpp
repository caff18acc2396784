#include "storage/fuse/directory_listing.h"

#include "platform/last_error.h"
#include "storage/volume_path.h"

DWORD DirectoryListing::Seek(off_t position) {
    if (started_ && position == (unread_ ? position_ - 1 : position_)) {
        return error_;
    }
    search_.reset();
    started_ = false;
    unread_ = false;
    position_ = 0;
    error_ = 0;
    WIN32_FIND_DATAW data;
    off_t given = 0;
    while (given < position && Next(&data, &given)) {
    }
    return error_;
}

bool DirectoryListing::Next(WIN32_FIND_DATAW* data, off_t* position) {
    if (unread_) {
        unread_ = false;
    } else if (Advance()) {
        ++position_;
    } else {
        return false;
    }
    *data = current_;
    *position = position_;
    return true;
}

bool DirectoryListing::Advance() {
    if (started_) {
        return search_->IsOpen() && filter_.FindNextFileW(search_->Word(), &current_) != FALSE;
    }
    started_ = true;
    search_ = std::make_unique<FilterSearch>(
        filter_, filter_.FindFirstFileW(volume_, nullptr, JoinVolumePath(directory_, WIDE("*")).c_str(), &current_));
    // An empty directory is found empty, not failed.
    if (!search_->IsOpen() && GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_NO_MORE_FILES) {
        error_ = GetLastError();
    }
    return search_->IsOpen();
}
