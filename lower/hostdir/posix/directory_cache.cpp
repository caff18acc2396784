/*
 * Keeps descriptors of directories below the root in a map keyed by folded volume path, each with
 * the stat read when it was validated, its inotify watch and a use stamp. Keep adds or refreshes
 * an entry and sets its trust from its parent's watch. Trusted hands an entry out only while that
 * trust holds. Find hands one out only when a fresh stat agrees on device and inode. ReadChanges
 * feeds each watch event to Changed, which clears trust or drops entries along with everything
 * below them, and passes entry arrivals and departures on to the folded index. reading_ is always
 * taken before lock_.
 */
#include "lower/hostdir/posix/directory_cache.h"

#include <algorithm>
#include <cassert>

#include "lower/fat_rules/name_matching.h"

namespace {

// Enough for the directories a program works through at once, and few
// enough descriptors beside the files it opens (1 024 is a common limit).
constexpr size_t kDirectoriesKept = 128;

WString ParentOf(const WString& folded) { return folded.substr(0, folded.rfind(u'\\')); }

}  // namespace

DirectoryCache::DirectoryCache(FoldedIndex& index) : index_(index) {}

// The root's watch maps to the empty path. Events on the root's entries therefore reach Changed
// with an empty directory, and the root itself going ends all trust.
void DirectoryCache::KeepRoot(SharedFd root) {
    std::lock_guard<std::mutex> turn(reading_);
    std::lock_guard<std::mutex> hold(lock_);
    root_.directory = std::move(root);
    root_.watch = watch_.Watch(root_.directory->get());
    root_.trusted = false;  // until its stat is kept
    if (root_.watch >= 0) {
        watched_[root_.watch] = WString();
    }
}

// The root lives outside entries_ and is never erased.
DirectoryCache::Entry* DirectoryCache::Kept(const WString& folded) {
    if (folded.empty()) {
        return &root_;
    }
    auto found = entries_.find(folded);
    return found != entries_.end() ? &found->second : nullptr;
}

void DirectoryCache::ReadChanges() {
    std::lock_guard<std::mutex> turn(reading_);
    watch_.Read([this](DirectoryWatch::Kind kind, int watch, const std::string& name) {
        std::lock_guard<std::mutex> hold(lock_);
        Changed(kind, watch, name);
    });
}

void DirectoryCache::Changed(DirectoryWatch::Kind kind, int watch, const std::string& name) {
    if (kind == DirectoryWatch::Kind::kAnything) {
        // Changes may have gone unseen: every directory is checked again,
        // and so is every listing, by fresh stats.
        root_.trusted = false;
        for (auto& entry : entries_) {
            entry.second.trusted = false;
        }
        return;
    }
    auto found = watched_.find(watch);
    if (found == watched_.end()) {
        return;  // a watch already dropped
    }
    const WString directory = found->second;
    // The root is kept for the volume's life and cannot be dropped, so its going is treated as
    // anything having changed.
    if (kind == DirectoryWatch::Kind::kDirectoryGone) {
        if (directory.empty()) {
            Changed(DirectoryWatch::Kind::kAnything, -1, name);
        } else {
            ForgetBelow(directory);
        }
        return;
    }
    const WString spelled = ToUtf16(name);
    if (ToUtf8(spelled) != name) {
        return;  // a name the volume cannot spell, in no listing either
    }
    // For "x" arriving in the kept "\A", this drops "\A\X" and everything kept below it.
    ForgetBelow(directory + u'\\' + FoldName(spelled));
    const Entry* parent = Kept(directory);
    // The parent is found here because ForgetBelow erases an entry and its watched_ mapping
    // together.
    index_.Changed(parent->stat, name, kind == DirectoryWatch::Kind::kArrived);
}

SharedFd DirectoryCache::Trusted(const WString& folded, HostStat* stat) {
    std::lock_guard<std::mutex> hold(lock_);
    Entry* entry = Kept(folded);
    if (entry == nullptr || !entry->trusted) {
        return nullptr;
    }
    // The stamp spares the entry from eviction. Unlike Find, this may also return the root.
    entry->used = ++clock_;
    *stat = entry->stat;
    return entry->directory;
}

int DirectoryCache::WatchOf(const WString& folded) {
    std::lock_guard<std::mutex> hold(lock_);
    const Entry* entry = Kept(folded);
    return entry != nullptr ? entry->watch : -1;
}

SharedFd DirectoryCache::Find(const WString& folded, const HostStat& now) {
    std::lock_guard<std::mutex> hold(lock_);
    Entry* entry = Kept(folded);
    // The root is never handed out here; it is only handed out through Trusted.
    if (entry == nullptr || folded.empty() || entry->stat.device != now.device || entry->stat.inode != now.inode) {
        return nullptr;
    }
    entry->used = ++clock_;
    return entry->directory;
}

void DirectoryCache::Keep(const WString& folded, SharedFd directory, const HostStat& stat, int parentWatch) {
    std::lock_guard<std::mutex> turn(reading_);
    std::lock_guard<std::mutex> hold(lock_);
    // The root's descriptor stays as KeepRoot set it. Only its stat is taken, and it is trusted
    // only when it has a watch.
    if (folded.empty()) {
        root_.stat = stat;
        root_.trusted = root_.watch >= 0;
        return;
    }
    Entry* kept = Kept(folded);
    if (kept != nullptr && (kept->stat.device != stat.device || kept->stat.inode != stat.inode)) {
        ForgetBelow(folded);  // another directory now: nothing below the old one holds
        kept = nullptr;
    }
    if (kept == nullptr) {
        // At 128 entries the least recently used one is dropped, with everything below it. The key
        // is copied first because ForgetBelow erases the node that holds it.
        if (entries_.size() >= kDirectoriesKept) {
            auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& first, const auto& second) {
                return first.second.used < second.second.used;
            });
            ForgetBelow(WString(oldest->first));
        }
        // The watch is added while reading_ is held, so no event for it can be read before
        // watched_ maps it.
        const int watch = watch_.Watch(directory->get());
        kept = &entries_[folded];
        *kept = Entry{std::move(directory), stat, watch, false, 0};
        if (watch >= 0) {
            watched_[watch] = folded;
        }
    }
    const Entry* parent = Kept(ParentOf(folded));
    kept->stat = stat;
    // Trust needs the parent's watch to be unchanged since before the stat was read. A parent that
    // was re-kept with a new watch in between leaves this entry merely validated until the next
    // Keep.
    kept->trusted = parentWatch >= 0 && parent != nullptr && parent->watch == parentWatch && parent->trusted;
    kept->used = ++clock_;
}

void DirectoryCache::Forget(const WString& folded) {
    std::lock_guard<std::mutex> hold(lock_);
    ForgetBelow(folded);
}

void DirectoryCache::ForgetBelow(const WString& folded) {
    // The root cannot be forgotten. Its entry is not in entries_.
    assert(!folded.empty());
    auto unwatch = [this](const Entry& entry) {
        if (entry.watch >= 0) {
            watched_.erase(entry.watch);
            watch_.Unwatch(entry.watch);
        }
    };
    if (auto found = entries_.find(folded); found != entries_.end()) {
        unwatch(found->second);
        entries_.erase(found);
    }
    // Keys below "\A" sort together starting at "\A\", so one range covers "\A\B" and "\A\B\C".
    // The prefix test excludes "\AB", and the exact "\A" was erased above.
    const WString below = folded + u'\\';
    auto first = entries_.lower_bound(below);
    auto last = first;
    while (last != entries_.end() && last->first.compare(0, below.size(), below) == 0) {
        unwatch(last->second);
        ++last;
    }
    entries_.erase(first, last);
}
