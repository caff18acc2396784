// The files open through the mount: each FUSE descriptor (an id) refers to
// one OpenFile, and each OpenFile is found by its name as the volume folds
// it, so that "A" and "a" open one file with one filter handle. Open files
// follow their name through a rename and lose it to an unlink.
//
// The table also keeps the rule for hiding the filter's working copies
// ("\TMP<n>" in the root, whatever the case) from programs: only names that
// appeared during this mount and that no program made through it are
// hidden. A "\TMP<n>" file already there at mount time is an orphan of an
// interrupted close, and stays visible for recovery.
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

    // A file whose filter handle is being closed (settled), from `begun` to
    // its end: meanwhile its stored form may be missing from its directory.
    void Settling(const WString& path, bool begun);
    // The files being settled in `directory` (not beneath it).
    std::vector<WString> SettlingIn(const WString& directory) const;

    // Whether a name is one of the filter's working copies of this mount.
    bool IsHiddenWorkingCopy(const WString& path) const;
    // A root "\TMP<n>" name that is not the filter's: there at mount time,
    // or made by a program through the mount.
    void NoteProgramName(const WString& path);
    // A program's "\TMP<n>" name that has gone (unlinked or renamed away).
    void ForgetProgramName(const WString& path);

private:
    mutable std::mutex lock_;
    uint64_t nextId_ = 1;
    std::map<uint64_t, Entry> byId_;
    // Descriptors per open file.
    std::map<const OpenFile*, int> references_;
    // Keyed by the folded name.
    std::map<WString, Entry> byName_;
    // Folded.
    std::set<WString> programNames_;
    // Folded name to name, of the files being settled.
    std::multimap<WString, WString> settling_;
};
