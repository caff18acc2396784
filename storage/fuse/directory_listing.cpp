/*
 * Search walks the filter's open search, then Advance hands out the tail of missed files from
 * missing, and Next numbers each name. Seek resumes in place when asked for the current position;
 * otherwise it restarts the pass and replays names up to that position.
 */
#include "storage/fuse/directory_listing.h"

#include "lower/fat_rules/name_matching.h"
#include "platform/last_error.h"
#include "storage/volume_path.h"

namespace {

// Hashing the folded form makes names that fold alike give one hash.
size_t FoldedHash(const WString& name) { return std::hash<WString>()(FoldName(name)); }

}  // namespace

bool DirectoryListing::Gave(const WString& name) const { return given_.count(FoldedHash(name)) != 0; }

DWORD DirectoryListing::Seek(off_t position) {
    // With a name unread the listing stands one earlier: position_ 5 unread means Next gives 5
    // again, so resuming after 4 keeps the pass.
    if (started_ && position == (unread_ ? position_ - 1 : position_)) {
        return error_;
    }
    search_.reset();
    started_ = false;
    searched_ = false;
    given_.clear();
    tail_.clear();
    tailGiven_ = 0;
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
    if (!searched_) {
        if (Search()) {
            given_.insert(FoldedHash(current_.cFileName));
            return true;
        }
        // Once the search ends it is not searched again this pass; the tail is asked for only
        // after an end without error.
        searched_ = true;
        if (error_ == 0) {
            tail_ = missing_(*this);
        }
    }
    if (tailGiven_ < tail_.size()) {
        current_ = tail_[tailGiven_++];
        return true;
    }
    return false;
}

bool DirectoryListing::Search() {
    if (started_) {
        return search_->IsOpen() && filter_.FindNextFileW(search_->Word(), &current_) != FALSE;
    }
    started_ = true;
    watch_ = std::make_unique<SettlingFiles::Watch>(settling_, directory_);
    search_ = std::make_unique<FilterSearch>(
        filter_, filter_.FindFirstFileW(volume_, nullptr, JoinVolumePath(directory_, WIDE("*")).c_str(), &current_));
    // An empty directory is found empty, not failed.
    if (!search_->IsOpen() && GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_NO_MORE_FILES) {
        error_ = GetLastError();
    }
    return search_->IsOpen();
}
