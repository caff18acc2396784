#include "storage/fuse/opened_ahead.h"

#include <algorithm>
#include <utility>

#include "lower/fat_rules/name_matching.h"
#include "storage/volume_path.h"

namespace {

// Names of listings remembered, in all: a bound on the memory they take
// (about 150 bytes a name), and on how far a program may read behind its
// listings, as `find | xargs` does, and still find its files opened ahead.
constexpr size_t kNamesKept = 1u << 14;
// At most this many files are parked at once.
constexpr size_t kMostParked = 2 * OpenedAhead::kAhead;
// Entries an open looks through for the next files to open ahead, at most:
// a bound on the time it holds the lock.
constexpr size_t kMostSteps = 256;

size_t NameKey(const WString& name) { return std::hash<WString>()(FoldName(name)); }

}  // namespace

OpenedAhead::OpenedAhead(std::function<void(const WString&)> open, std::function<void(const WString&)> close)
    : open_(std::move(open)), close_(std::move(close)) {}

OpenedAhead::~OpenedAhead() { Stop(); }

void OpenedAhead::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopped_ = true;
        waiting_.clear();
        openingAhead_ = false;
    }
    wake_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void OpenedAhead::Listed(const WString& directory, off_t position, const WString& name, Kind kind) {
    const WString folded = FoldName(directory);
    std::lock_guard<std::mutex> hold(lock_);
    auto found = byDirectory_.find(folded);
    // A name given again (after a full buffer) is known already; one before
    // it begins a new pass, which replaces the last.
    if (found != byDirectory_.end() && position == found->second->lastPosition) {
        return;
    }
    if (found == byDirectory_.end() || position < found->second->lastPosition) {
        if (found != byDirectory_.end()) {
            namesKept_ -= found->second->names.size();
            listings_.erase(found->second);
        }
        listings_.push_front(Listing{directory, 0, Listing::kNone, {}, {}, {}});
        found = byDirectory_.insert_or_assign(folded, listings_.begin()).first;
    } else if (found->second != listings_.begin()) {
        listings_.splice(listings_.begin(), listings_, found->second);
    }
    Listing& listing = *found->second;
    listing.lastPosition = position;
    if (kind != Kind::kDirectory && listing.firstFile == Listing::kNone) {
        listing.firstFile = listing.names.size();
    }
    listing.index.emplace(NameKey(name), listing.names.size());
    listing.names.push_back(name);
    listing.kinds.push_back(kind);
    // The least recent listings make room; the one being read last of all.
    for (++namesKept_; namesKept_ > kNamesKept && listings_.size() > 1;) {
        namesKept_ -= listings_.back().names.size();
        byDirectory_.erase(FoldName(listings_.back().directory));
        listings_.pop_back();
    }
    if (namesKept_ > kNamesKept) {
        listing.index.erase(NameKey(name));
        listing.names.pop_back();
        listing.kinds.pop_back();
        --namesKept_;
    }
}

const OpenedAhead::Listing* OpenedAhead::ListingOf(const WString& directory) const {
    const auto found = byDirectory_.find(FoldName(directory));
    return found == byDirectory_.end() ? nullptr : &*found->second;
}

const OpenedAhead::Listing* OpenedAhead::PlaceOf(const WString& path, size_t* place) const {
    const Listing* listing = ListingOf(ParentOfVolumePath(path));
    if (listing == nullptr) {
        return nullptr;
    }
    const auto found = listing->index.find(NameKey(LeafOfVolumePath(path)));
    if (found == listing->index.end()) {
        return nullptr;
    }
    *place = found->second;
    return listing;
}

void OpenedAhead::Opened(const WString& path) {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopped_) {
        return;
    }
    size_t next = 0;
    const Listing* listing = PlaceOf(path, &next);
    if (listing == nullptr) {
        return;
    }
    // Opened in the order: the file the last open said comes next, or the
    // first file of a listing (where a program that lists each directory as
    // it gets there, as cp -r does, starts again). Opens in any other order
    // open nothing ahead, so that a program that reads here and there costs
    // no unpacking it does not use.
    const bool inOrder = FoldName(path) == next_ || next == listing->firstFile;
    next_.clear();
    waiting_.clear();
    // Depth first from the file opened, as far as the listings known go.
    ++next;
    for (size_t steps = 0;
         listing != nullptr && steps < kMostSteps && (inOrder ? waiting_.size() < kAhead : next_.empty()); ++steps) {
        if (next == listing->names.size()) {
            // Back into the parent's listing, after this directory.
            if (listing->directory.size() == 1) {
                break;
            }
            listing = PlaceOf(listing->directory, &next);
            ++next;
            continue;
        }
        const WString entry = JoinVolumePath(listing->directory, listing->names[next]);
        const Kind kind = listing->kinds[next++];
        if (kind == Kind::kDirectory) {
            // One not listed yet ends the search: the program lists it
            // before it reads on.
            listing = ListingOf(entry);
            next = 0;
            continue;
        }
        if (next_.empty()) {
            next_ = FoldName(entry);
        }
        if (inOrder && kind == Kind::kWorthOpening) {
            waiting_.push_back(entry);
        }
    }
    if (openingAhead_) {
        openingAhead_ = std::any_of(waiting_.begin(), waiting_.end(),
                                    [&](const WString& waiting) { return FoldName(waiting) == opening_; });
    }
    // Started at the first need, in the process that serves the mount (a
    // mount that goes to the background forks after making the bridge, and a
    // fork keeps no thread but its caller).
    if (!waiting_.empty() && !worker_.joinable()) {
        worker_ = std::thread([this] { Run(); });
    }
    wake_.notify_all();
}

void OpenedAhead::Park(const WString& path, Entry entry) {
    std::lock_guard<std::mutex> hold(lock_);
    parked_[FoldName(path)] = Parked{std::move(entry), Clock::now()};
}

OpenedAhead::Entry OpenedAhead::Take(const WString& path) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = parked_.find(FoldName(path));
    if (found == parked_.end()) {
        return nullptr;
    }
    Entry entry = std::move(found->second.entry);
    parked_.erase(found);
    return entry;
}

std::vector<OpenedAhead::Entry> OpenedAhead::TakeAtOrUnder(const WString& path) {
    const WString folded = FoldName(path);
    const WString beneath = folded == WIDE("\\") ? folded : folded + WIDE("\\");
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<Entry> taken;
    for (auto parked = parked_.begin(); parked != parked_.end();) {
        if (parked->first == folded || parked->first.compare(0, beneath.size(), beneath) == 0) {
            taken.push_back(std::move(parked->second.entry));
            parked = parked_.erase(parked);
        } else {
            ++parked;
        }
    }
    return taken;
}

bool OpenedAhead::StillAhead(const WString& path) {
    std::lock_guard<std::mutex> hold(lock_);
    return openingAhead_ && opening_ == FoldName(path);
}

bool OpenedAhead::Holds(const WString& path) {
    std::lock_guard<std::mutex> hold(lock_);
    return parked_.count(FoldName(path)) != 0;
}

size_t OpenedAhead::Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return parked_.size();
}

std::vector<WString> OpenedAhead::Expired(bool room) {
    std::vector<WString> expired;
    const Clock::time_point now = Clock::now();
    auto oldest = parked_.end();
    for (auto parked = parked_.begin(); parked != parked_.end(); ++parked) {
        if (now - parked->second.since >= kKept) {
            expired.push_back(parked->second.entry->path);
        } else if (oldest == parked_.end() || parked->second.since < oldest->second.since) {
            oldest = parked;
        }
    }
    if (room && parked_.size() - expired.size() >= kMostParked && oldest != parked_.end()) {
        expired.push_back(oldest->second.entry->path);
    }
    return expired;
}

void OpenedAhead::Run() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopped_) {
        if (waiting_.empty()) {
            // Unclaimed files are closed within a quarter of kKept of their time.
            if (parked_.empty()) {
                wake_.wait(hold);
            } else {
                wake_.wait_for(hold, kKept / 4);
            }
        }
        if (stopped_) {
            break;
        }
        const bool wanted = !waiting_.empty();
        const std::vector<WString> expired = Expired(wanted);
        WString next;
        if (wanted) {
            next = std::move(waiting_.front());
            waiting_.pop_front();
            opening_ = FoldName(next);
            openingAhead_ = true;
        }
        // The bridge's opens and closes take the name's lock, which comes
        // before this one.
        hold.unlock();
        for (const WString& path : expired) {
            close_(path);
        }
        if (wanted) {
            open_(next);
        }
        hold.lock();
        openingAhead_ = false;
    }
}
