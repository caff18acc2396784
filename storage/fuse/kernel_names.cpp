#include "storage/fuse/kernel_names.h"

#include <algorithm>

#include "lower/fat_rules/name_matching.h"

namespace {

// Kept a little longer than the kernel keeps them, for the time a reply takes.
constexpr auto kRemembered = std::chrono::duration<double>(2 * KernelNames::kCacheSeconds);

}  // namespace

thread_local std::vector<std::string> KernelNames::changed_;

void KernelNames::Start(fuse* mount) {
    std::lock_guard<std::mutex> guard(lock_);
    mount_ = mount;
}

void KernelNames::Stop() {
    std::lock_guard<std::mutex> guard(lock_);
    mount_ = nullptr;
}

void KernelNames::Noted(const WString& volumePath, const std::string& mountPath) {
    const Clock::time_point now = Clock::now();
    const WString folded = FoldName(volumePath);
    std::lock_guard<std::mutex> guard(lock_);
    auto [spelling, added] = spellings_[folded].emplace(mountPath, now);
    // A name looked up over and over is queued once: Expire looks again
    // at a name whose spellings were refreshed meanwhile.
    if (added) {
        noted_.emplace_back(now, folded);
    }
    spelling->second = now;
    Expire(now);
}

void KernelNames::Changed(const WString& volumePath, const std::string& mountPath) {
    std::lock_guard<std::mutex> guard(lock_);
    InvalidateBeneath(FoldName(volumePath), mountPath, false);
}

void KernelNames::Removed(const WString& volumePath, const std::string& mountPath) {
    std::lock_guard<std::mutex> guard(lock_);
    InvalidateBeneath(FoldName(volumePath), mountPath, true);
}

void KernelNames::InvalidateBeneath(const WString& folded, const std::string& mountPath, bool forget) {
    const std::string beneath = mountPath + "/";
    for (auto it = spellings_.lower_bound(folded);
         it != spellings_.end() && it->first.compare(0, folded.size(), folded) == 0;) {
        const bool same = it->first.size() == folded.size();
        if (!same && it->first[folded.size()] != '\\') {
            ++it;
            continue;
        }
        for (auto spelling = it->second.begin(); spelling != it->second.end();) {
            const bool through = spelling->first == mountPath || spelling->first.compare(0, beneath.size(), beneath) == 0;
            if (!(same && spelling->first == mountPath)) {
                changed_.push_back(spelling->first);
            }
            spelling = forget && through ? it->second.erase(spelling) : std::next(spelling);
        }
        it = it->second.empty() ? spellings_.erase(it) : std::next(it);
    }
}

bool KernelNames::Drop(const WString& volumePath, const std::string& mountPath) {
    std::lock_guard<std::mutex> guard(lock_);
    auto names = spellings_.find(FoldName(volumePath));
    return names != spellings_.end() && names->second.erase(mountPath) > 0;
}

void KernelNames::Invalidate() {
    if (changed_.empty()) {
        return;
    }
    std::vector<std::string> paths;
    paths.swap(changed_);
    fuse* mount = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        mount = mount_;
    }
    if (mount == nullptr) {
        return;
    }
    for (const std::string& path : paths) {
        // A name the library no longer knows is not cached by the kernel
        // either: nothing to invalidate.
        fuse_invalidate_path(mount, path.c_str());
    }
}

void KernelNames::Expire(Clock::time_point now) {
    while (!noted_.empty() && now - noted_.front().first > kRemembered) {
        const WString folded = std::move(noted_.front().second);
        noted_.pop_front();
        auto names = spellings_.find(folded);
        if (names == spellings_.end()) {
            continue;
        }
        Clock::time_point newest = Clock::time_point::min();
        for (auto it = names->second.begin(); it != names->second.end();) {
            if (now - it->second > kRemembered) {
                it = names->second.erase(it);
            } else {
                newest = std::max(newest, it->second);
                ++it;
            }
        }
        if (names->second.empty()) {
            spellings_.erase(names);
        } else {
            noted_.emplace_back(newest, folded);
        }
    }
}
