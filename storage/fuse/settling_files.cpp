#include "storage/fuse/settling_files.h"

#include "lower/fat_rules/name_matching.h"

SettlingFiles::Mark::Mark(SettlingFiles& files, const WString& path) : files_(files) {
    std::lock_guard<std::mutex> lock(files_.lock_);
    entry_ = files_.settling_.emplace(FoldName(path), path);
}

SettlingFiles::Mark::~Mark() {
    std::lock_guard<std::mutex> lock(files_.lock_);
    files_.settling_.erase(entry_);
}

std::vector<WString> SettlingFiles::In(const WString& directory) const {
    const WString folded = FoldName(directory);
    const WString prefix = folded.size() == 1 ? folded : folded + WCHAR('\\');
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<WString> found;
    for (auto it = settling_.lower_bound(prefix);
         it != settling_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        if (it->first.find('\\', prefix.size()) == WString::npos) {
            found.push_back(it->second);
        }
    }
    return found;
}
