// The files open through the mount: each FUSE descriptor (an id) refers to
// one OpenFile, and each OpenFile is found by its name as the volume folds
// it, so that "A" and "a" open one file with one filter handle. Open files
// follow their name through a rename and lose it to an unlink.
//
// Every member takes the table's own lock, held only for the look-up or
// change itself: no filter call is made under it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "storage/fuse/open_file.h"

class OpenFileTable {
public:
    using Entry = std::shared_ptr<OpenFile>;

    // The open file of a name, or null.
    Entry ByName(const WString& path) const;
    // The open file of a descriptor id, or null.
    Entry ById(uint64_t id) const;
    // An open file's current name (empty once unlinked).
    WString NameOf(const Entry& entry) const;

    // A first descriptor on a file newly opened under entry->path; its id.
    uint64_t Add(const Entry& entry);
    // One more descriptor on an open file; its id.
    uint64_t AddDescriptor(const Entry& entry);
    // Drops a descriptor. False when the id is unknown; otherwise *last is
    // the entry when this was its last descriptor (it has left the table and
    // is the caller's to close), null when others remain.
    bool Release(uint64_t id, Entry* last);
    // Every open file, leaving the table empty.
    std::vector<Entry> TakeAll();

    // The open files named `path` or found beneath it.
    std::vector<Entry> AtOrUnder(const WString& path) const;
    // The open files named `path` or beneath it lose their name: their
    // descriptors stay valid but the files can no longer be reopened.
    void Detach(const WString& path);
    // The open files named `source` or beneath it take the names under
    // `target`, and reopen there at their next use.
    void Move(const WString& source, const WString& target);

private:
    mutable std::mutex lock_;
    uint64_t nextId_ = 1;
    std::map<uint64_t, Entry> byId_;
    // Descriptors per open file.
    std::map<const OpenFile*, int> references_;
    // Keyed by the folded name.
    std::map<WString, Entry> byName_;
};
