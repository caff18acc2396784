#include "lower/hostdir/posix/directory_cache.h"

#include <algorithm>

namespace {

// Enough for the directories a program works through at once, and few
// enough descriptors beside the files it opens (1 024 is a common limit).
constexpr size_t kDirectoriesKept = 128;

}  // namespace

SharedFd DirectoryCache::Find(const WString& folded, const HostStat& now) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = entries_.find(folded);
    if (found == entries_.end() || found->second.device != now.device || found->second.inode != now.inode) {
        return nullptr;
    }
    found->second.used = ++clock_;
    return found->second.directory;
}

void DirectoryCache::Keep(const WString& folded, SharedFd directory, const HostStat& stat) {
    std::lock_guard<std::mutex> hold(lock_);
    if (entries_.size() >= kDirectoriesKept && entries_.find(folded) == entries_.end()) {
        entries_.erase(std::min_element(entries_.begin(), entries_.end(), [](const auto& first, const auto& second) {
            return first.second.used < second.second.used;
        }));
    }
    entries_[folded] = Entry{std::move(directory), stat.device, stat.inode, ++clock_};
}

void DirectoryCache::Forget(const WString& folded) {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.erase(folded);
    const WString below = folded + u'\\';
    auto first = entries_.lower_bound(below);
    auto last = first;
    while (last != entries_.end() && last->first.compare(0, below.size(), below) == 0) {
        ++last;
    }
    entries_.erase(first, last);
}
