// One open directory of the mount, listed through a filter search that
// stays open between the kernel's requests: a listing read from start to
// end costs one pass over the directory, however many requests it takes.
// Each name's position is its place in the search (from 1), so that a
// request may resume anywhere; one that does not resume where the last
// stopped (a seekdir) searches again from the start.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>

#include "platform/utf.h"
#include "storage/filter_file.h"

class DirectoryListing {
public:
    DirectoryListing(const FilterEntries& filter, DWORD_PTR volume, WString directory)
        : filter_(filter), volume_(volume), directory_(std::move(directory)) {}

    const WString& Directory() const { return directory_; }

    // Positions the listing so that Next gives the name after `position`.
    // 0, or the error of the search.
    DWORD Seek(off_t position);
    // The next name's data and position; false at the end.
    bool Next(WIN32_FIND_DATAW* data, off_t* position);
    // Gives the name Next returned last again at the next Next (it did not
    // fit the kernel's buffer).
    void Unread() { unread_ = true; }

    // Held across a request: the kernel may read one directory from two threads.
    std::mutex lock;

private:
    bool Advance();

    const FilterEntries& filter_;
    const DWORD_PTR volume_;
    const WString directory_;
    std::unique_ptr<FilterSearch> search_;
    bool started_ = false;
    WIN32_FIND_DATAW current_{};
    bool unread_ = false;
    // The position of current_.
    off_t position_ = 0;
    DWORD error_ = 0;
};
