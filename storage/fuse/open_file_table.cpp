/*
 * Keeps three maps under one mutex: descriptor ids to open files, a descriptor count per file, and
 * folded names to files. Add registers a file with its first id and AddDescriptor hands out more
 * ids. Release drops ids until a file's count reaches zero, then removes its name and returns the
 * entry for closing. Detach and Move rewrite the names of files at or beneath a path, leaving ids
 * and counts as they are.
 */
#include "storage/fuse/open_file_table.h"

#include "lower/fat_rules/name_matching.h"

namespace {

// A prefix match alone is not enough, so the character after the prefix must be a separator:
// "\a\b" is under "\a", but "\ab" is not, because 'b' follows the prefix.
bool IsAtOrUnder(const WString& path, const WString& directory) {
    return path.compare(0, directory.size(), directory) == 0 &&
           (path.size() == directory.size() || path[directory.size()] == '\\');
}

}  // namespace

OpenFileTable::Entry OpenFileTable::ByName(const WString& path) const {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = byName_.find(FoldName(path));
    return found != byName_.end() ? found->second : nullptr;
}

OpenFileTable::Entry OpenFileTable::ById(uint64_t id) const {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = byId_.find(id);
    return found != byId_.end() ? found->second : nullptr;
}

WString OpenFileTable::NameOf(const Entry& entry) const {
    std::lock_guard<std::mutex> lock(lock_);
    return entry->path;
}

uint64_t OpenFileTable::Add(const Entry& entry) {
    std::lock_guard<std::mutex> lock(lock_);
    // Assignment replaces any file already held under this folded name; that earlier entry keeps
    // its ids and its count.
    byName_[FoldName(entry->path)] = entry;
    references_[entry.get()] = 1;
    byId_.emplace(nextId_, entry);
    return nextId_++;
}

uint64_t OpenFileTable::AddDescriptor(const Entry& entry) {
    std::lock_guard<std::mutex> lock(lock_);
    ++references_[entry.get()];
    byId_.emplace(nextId_, entry);
    return nextId_++;
}

bool OpenFileTable::Release(uint64_t id, Entry* last) {
    std::lock_guard<std::mutex> lock(lock_);
    // Reset first, so an unknown id and a release that is not the last both leave *last null.
    last->reset();
    auto found = byId_.find(id);
    if (found == byId_.end()) {
        return false;
    }
    Entry entry = found->second;
    byId_.erase(found);
    auto count = references_.find(entry.get());
    // Every id was counted by Add or AddDescriptor. After Add and one AddDescriptor the count is
    // 2: the first Release leaves 1 and returns with null, and the second reaches 0 and hands the
    // entry back.
    if (--count->second > 0) {
        return true;
    }
    references_.erase(count);
    auto named = byName_.find(FoldName(entry->path));
    // The name may now belong to another file added later, or the path may be empty after Detach,
    // so only this entry's own mapping is erased.
    if (named != byName_.end() && named->second == entry) {
        byName_.erase(named);
    }
    *last = entry;
    return true;
}

std::vector<OpenFileTable::Entry> OpenFileTable::TakeAll() {
    std::lock_guard<std::mutex> lock(lock_);
    // Several ids can share one entry; the set yields each file once.
    std::set<Entry> distinct;
    for (auto& [id, entry] : byId_) {
        distinct.insert(entry);
    }
    byId_.clear();
    byName_.clear();
    references_.clear();
    return std::vector<Entry>(distinct.begin(), distinct.end());
}

std::vector<OpenFileTable::Entry> OpenFileTable::AtOrUnder(const WString& path) const {
    const WString folded = FoldName(path);
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<Entry> found;
    for (auto& [name, entry] : byName_) {
        if (IsAtOrUnder(name, folded)) {
            found.push_back(entry);
        }
    }
    return found;
}

void OpenFileTable::Detach(const WString& path) {
    const WString folded = FoldName(path);
    std::lock_guard<std::mutex> lock(lock_);
    for (auto it = byName_.begin(); it != byName_.end();) {
        if (IsAtOrUnder(it->first, folded)) {
            // Clearing the path makes NameOf report it empty, while its ids stay in byId_.
            it->second->path.clear();
            it = byName_.erase(it);
        } else {
            ++it;
        }
    }
}

void OpenFileTable::Move(const WString& source, const WString& target) {
    const WString folded = FoldName(source);
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<Entry> moved;
    for (auto it = byName_.begin(); it != byName_.end();) {
        if (IsAtOrUnder(it->first, folded)) {
            // Keeps the tail after the source prefix: with source "\a" and target "\b", "\a\x"
            // becomes "\b\x".
            it->second->path = target + it->second->path.substr(source.size());
            moved.push_back(it->second);
            it = byName_.erase(it);
        } else {
            ++it;
        }
    }
    // Reinserted after the loop, so a new name never lands in the map while the loop walks it.
    for (const Entry& entry : moved) {
        byName_[FoldName(entry->path)] = entry;
    }
}
