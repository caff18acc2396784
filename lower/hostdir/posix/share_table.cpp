#include "lower/hostdir/posix/share_table.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "lower/fat_rules/share_access.h"
#include "lower/hostdir/refuse.h"

namespace {

typedef std::pair<dev_t, ino_t> Key;

// The process's open files belong to the process, as the host kernel's do.
struct Table {
    std::mutex lock;
    // Signalled when a change of names ends.
    std::condition_variable changed;
    std::map<Key, ShareAccess> opens;
    // Files whose names a change is changing: an open of one waits for it.
    std::set<Key> changing;
};

Table& ProcessTable() {
    static Table table;
    return table;
}

Key KeyOf(const FileIdentity& file) { return Key(file.device, file.inode); }

}  // namespace

bool AcquireShare(const FileIdentity& file, DWORD access, DWORD shareMode) {
    Table& table = ProcessTable();
    std::unique_lock<std::mutex> hold(table.lock);
    table.changed.wait(hold, [&] { return table.changing.count(KeyOf(file)) == 0; });
    ShareAccess& share = table.opens[KeyOf(file)];
    if (share.Conflicts(access, shareMode)) {
        if (!share.InUse()) {
            table.opens.erase(KeyOf(file));
        }
        return Refuse(ERROR_SHARING_VIOLATION);
    }
    share.Add(access, shareMode);
    return true;
}

void ReleaseShare(const FileIdentity& file, DWORD access, DWORD shareMode) {
    Table& table = ProcessTable();
    std::lock_guard<std::mutex> hold(table.lock);
    auto found = table.opens.find(KeyOf(file));
    if (found == table.opens.end()) {
        return;
    }
    found->second.Remove(access, shareMode);
    if (!found->second.InUse()) {
        table.opens.erase(found);
    }
}

bool UnlessOpen(std::initializer_list<FileIdentity> files, const std::function<bool()>& change) {
    Table& table = ProcessTable();
    std::vector<Key> keys;
    {
        std::unique_lock<std::mutex> hold(table.lock);
        // One change of a file at a time, and none while it is open.
        table.changed.wait(hold, [&] {
            return std::none_of(files.begin(), files.end(),
                                [&](const FileIdentity& file) { return table.changing.count(KeyOf(file)) != 0; });
        });
        for (const FileIdentity& file : files) {
            if (table.opens.count(KeyOf(file)) != 0) {
                return Refuse(ERROR_SHARING_VIOLATION);
            }
        }
        for (const FileIdentity& file : files) {
            if (table.changing.insert(KeyOf(file)).second) {
                keys.push_back(KeyOf(file));
            }
        }
    }
    // The host call runs with the table free: deleting a large file takes
    // the host a while, and opens of other files need not wait for it.
    const bool done = change();
    const DWORD error = GetLastError();
    {
        std::lock_guard<std::mutex> hold(table.lock);
        for (const Key& key : keys) {
            table.changing.erase(key);
        }
    }
    table.changed.notify_all();
    SetLastError(error);
    return done;
}
