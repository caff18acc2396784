#include "lower/hostdir/posix/share_table.h"

#include <map>
#include <mutex>
#include <utility>

#include "lower/fat_rules/share_access.h"
#include "lower/hostdir/refuse.h"

namespace {

typedef std::pair<dev_t, ino_t> Key;

// The process's open files belong to the process, as the host kernel's do.
struct Table {
    std::mutex lock;
    std::map<Key, ShareAccess> opens;
};

Table& ProcessTable() {
    static Table table;
    return table;
}

Key KeyOf(const FileIdentity& file) { return Key(file.device, file.inode); }

}  // namespace

bool AcquireShare(const FileIdentity& file, DWORD access, DWORD shareMode) {
    Table& table = ProcessTable();
    std::lock_guard<std::mutex> hold(table.lock);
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
    std::lock_guard<std::mutex> hold(table.lock);
    for (const FileIdentity& file : files) {
        if (table.opens.count(KeyOf(file)) != 0) {
            return Refuse(ERROR_SHARING_VIOLATION);
        }
    }
    return change();
}
