/*
 * Tracks the files being replaced in a multimap keyed by folded path, and lets a watch on one
 * directory collect them. A Mark's destructor copies its entry into every matching watch before
 * erasing it, so a watch still sees a replacement that has already ended.
 */
#include "storage/fuse/settling_files.h"

#include "lower/fat_rules/name_matching.h"

namespace {

WString PrefixOf(const WString& directory) {
    const WString folded = FoldName(directory);
    // A folded directory of one unit, such as the root, is used as the prefix unchanged. Any
    // longer one gets a trailing backslash, so a watch on "\A" never matches "\AB\x".
    return folded.size() == 1 ? folded : folded + WCHAR('\\');
}

}  // namespace

bool SettlingFiles::IsIn(const WString& folded, const WString& prefix) {
    return folded.compare(0, prefix.size(), prefix) == 0 && folded.find('\\', prefix.size()) == WString::npos;
}

SettlingFiles::Mark::Mark(SettlingFiles& files, const WString& path) : files_(files) {
    std::lock_guard<std::mutex> lock(files_.lock_);
    entry_ = files_.settling_.emplace(FoldName(path), path);
}

SettlingFiles::Mark::~Mark() {
    std::lock_guard<std::mutex> lock(files_.lock_);
    for (Watch* watch : files_.watches_) {
        if (IsIn(entry_->first, watch->prefix_)) {
            watch->ended_.emplace(entry_->first, entry_->second);
        }
    }
    files_.settling_.erase(entry_);
}

SettlingFiles::Watch::Watch(SettlingFiles& files, const WString& directory)
    : files_(files), prefix_(PrefixOf(directory)) {
    std::lock_guard<std::mutex> lock(files_.lock_);
    files_.watches_.insert(this);
}

SettlingFiles::Watch::~Watch() {
    std::lock_guard<std::mutex> lock(files_.lock_);
    files_.watches_.erase(this);
}

std::vector<WString> SettlingFiles::Watch::Names() const {
    std::lock_guard<std::mutex> lock(files_.lock_);
    std::map<WString, WString> found = ended_;
    // Entries sharing the prefix sort together, so the scan stops at the first that lacks it. IsIn
    // then drops entries that lie deeper in subdirectories.
    for (auto it = files_.settling_.lower_bound(prefix_);
         it != files_.settling_.end() && it->first.compare(0, prefix_.size(), prefix_) == 0; ++it) {
        if (IsIn(it->first, prefix_)) {
            found.emplace(it->first, it->second);
        }
    }
    std::vector<WString> names;
    for (auto& [folded, name] : found) {
        names.push_back(name);
    }
    return names;
}
