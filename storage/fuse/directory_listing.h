// One open directory of the mount, listed through a filter search that
// stays open between the kernel's requests: a listing read from start to
// end costs one pass over the directory, however many requests it takes.
// Each name's position is its place in the listing (from 1), so that a
// request may resume anywhere; one that does not resume where the last
// stopped (a seekdir) searches again from the start.
//
// A file whose stored form is being replaced is missing from its directory
// for a moment (the filter deletes it, then moves its replacement in). The
// search may pass it then; so each pass of the search watches its directory
// (SettlingFiles::Watch) from before it begins, and once it has ended,
// `missing` is asked for the files it did not give that belong in the
// listing; those come last.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/utf.h"
#include "storage/filter_file.h"
#include "storage/fuse/lock_order.h"
#include "storage/fuse/settling_files.h"

class DirectoryListing {
public:
    using Missing = std::function<std::vector<WIN32_FIND_DATAW>(const DirectoryListing&)>;

    DirectoryListing(const FilterEntries& filter, DWORD_PTR volume, WString directory, SettlingFiles& settling,
                     Missing missing)
        : filter_(filter),
          volume_(volume),
          directory_(std::move(directory)),
          settling_(settling),
          missing_(std::move(missing)) {}

    const WString& Directory() const { return directory_; }
    // The files of the directory replaced during this pass of the search,
    // or being replaced now: the ones it may have missed.
    std::vector<WString> ReplacedMeanwhile() const { return watch_ ? watch_->Names() : std::vector<WString>(); }
    // Whether this pass of the search gave a name that folds as `name` does.
    // (By a hash of the folded name: a listing keeps no copy of each name.)
    bool Gave(const WString& name) const;

    // Positions the listing so that Next gives the name after `position`.
    // 0, or the error of the search.
    DWORD Seek(off_t position);
    // The next name's data and position; false at the end.
    bool Next(WIN32_FIND_DATAW* data, off_t* position);
    // Gives the name Next returned last again at the next Next (it did not
    // fit the kernel's buffer).
    void Unread() { unread_ = true; }

    // Held across a request: the kernel may read one directory from two threads.
    RankedMutex lock{LockRank::kListing};

private:
    bool Advance();
    bool Search();

    const FilterEntries& filter_;
    const DWORD_PTR volume_;
    const WString directory_;
    SettlingFiles& settling_;
    const Missing missing_;
    std::unique_ptr<SettlingFiles::Watch> watch_;
    std::unique_ptr<FilterSearch> search_;
    bool started_ = false;
    bool searched_ = false;
    std::unordered_set<size_t> given_;
    std::vector<WIN32_FIND_DATAW> tail_;
    size_t tailGiven_ = 0;
    WIN32_FIND_DATAW current_{};
    bool unread_ = false;
    // The position of current_.
    off_t position_ = 0;
    DWORD error_ = 0;
};
