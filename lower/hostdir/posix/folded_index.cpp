#include "lower/hostdir/posix/folded_index.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "lower/fat_rules/name_matching.h"
#include "lower/hostdir/posix/host_errors.h"
#include "platform/unique_fd.h"

namespace {

// Enough for the directories one volume works in at a time (a tree of
// sources, say); beyond, the listing used least recently goes and comes
// back when needed.
constexpr size_t kDirectoriesKept = 256;

bool SameTime(const timespec& first, const timespec& second) {
    return first.tv_sec == second.tv_sec && first.tv_nsec == second.tv_nsec;
}

bool Before(const timespec& first, const timespec& second) {
    return first.tv_sec < second.tv_sec || (first.tv_sec == second.tv_sec && first.tv_nsec < second.tv_nsec);
}

}  // namespace

// Names that are not UTF-8 are left out: the volume cannot name them.
bool FoldedIndex::List(int directory, Listing* listing) {
    UniqueFd listed(openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* entries = listed.valid() ? fdopendir(listed.get()) : nullptr;
    if (entries == nullptr) {
        return FailWithErrno();
    }
    listed.Release();
    listing->names.clear();
    while (dirent* entry = readdir(entries)) {
        WString name = ToUtf16(entry->d_name);
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
            ToUtf8(name) == entry->d_name) {
            listing->names[FoldName(name)].push_back(entry->d_name);
        }
    }
    closedir(entries);
    return true;
}

FoldedIndex::Listing* FoldedIndex::Current(int directory, const HostStat& now, bool relist) {
    const Key key = KeyOf(now);
    const Stamp stamp = StampOf(now);
    auto found = directories_.find(key);
    bool current = found != directories_.end() && SameTime(found->second.stamp.modified, stamp.modified) &&
                   SameTime(found->second.stamp.changed, stamp.changed);
    // Times moved by a change of the volume's own that has yet to say what it
    // changed, or read before one that the listing already holds: the
    // listing stays as it is (its times too, so that a change by someone
    // else is still seen once the volume's own are done).
    current = current || (found != directories_.end() &&
                          (changing_.count(key) != 0 || Before(stamp.changed, found->second.stamp.changed)));
    if (relist || !current) {
        Listing listing{stamp, {}};
        if (!List(directory, &listing)) {
            return nullptr;
        }
        if (found == directories_.end() && directories_.size() >= kDirectoriesKept) {
            directories_.erase(std::min_element(directories_.begin(), directories_.end(), [](const auto& a, const auto& b) {
                return a.second.used < b.second.used;
            }));
        }
        found = directories_.insert_or_assign(key, std::move(listing)).first;
    }
    found->second.used = ++lookUps_;
    return &found->second;
}

bool FoldedIndex::Find(int directory, const HostStat& now, const WString& folded, bool relist,
                       std::vector<std::string>* spellings) {
    std::lock_guard<std::mutex> hold(lock_);
    Listing* listing = Current(directory, now, relist);
    if (listing == nullptr) {
        return false;
    }
    auto names = listing->names.find(folded);
    *spellings = names != listing->names.end() ? names->second : std::vector<std::string>();
    return true;
}

bool FoldedIndex::HoldsTwins(int directory, const HostStat& now, bool* twins) {
    std::lock_guard<std::mutex> hold(lock_);
    Listing* listing = Current(directory, now, false);
    if (listing == nullptr) {
        return false;
    }
    *twins = std::any_of(listing->names.begin(), listing->names.end(),
                         [](const auto& names) { return names.second.size() > 1; });
    return true;
}

FoldedIndex::Change::Change(FoldedIndex& index, const HostStat& directory)
    : index_(index), key_(KeyOf(directory)) {
    std::lock_guard<std::mutex> hold(index_.lock_);
    ++index_.changing_[key_];
}

FoldedIndex::Change::~Change() {
    std::lock_guard<std::mutex> hold(index_.lock_);
    if (--index_.changing_[key_] == 0) {
        index_.changing_.erase(key_);
    }
}

void FoldedIndex::Added(int directory, const std::string& name) { Update(directory, name, true); }

void FoldedIndex::Removed(int directory, const std::string& name) { Update(directory, name, false); }

void FoldedIndex::Update(int directory, const std::string& name, bool added) {
    HostStat now;
    if (!StatFd(directory, &now)) {
        return;
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (Listing* listing = Note(KeyOf(now), name, added)) {
        listing->stamp = StampOf(now);
    }
}

void FoldedIndex::Changed(const HostStat& stat, const std::string& name, bool arrived) {
    std::lock_guard<std::mutex> hold(lock_);
    Note(KeyOf(stat), name, arrived);
}

FoldedIndex::Listing* FoldedIndex::Note(const Key& key, const std::string& name, bool added) {
    auto found = directories_.find(key);
    if (found == directories_.end()) {
        return nullptr;
    }
    const WString folded = FoldName(ToUtf16(name));
    std::vector<std::string>& spellings = found->second.names[folded];
    auto existing = std::find(spellings.begin(), spellings.end(), name);
    if (added && existing == spellings.end()) {
        spellings.push_back(name);
    } else if (!added && existing != spellings.end()) {
        spellings.erase(existing);
    }
    if (spellings.empty()) {
        found->second.names.erase(folded);  // a root's temporary names come and go by the thousand
    }
    return &found->second;
}
