// The entries of host directories by their folded names, so that a name is
// found without regard to case with no listing per call. A directory is
// listed once, and listed again when its modification or change time shows
// that someone else changed it; the volume's own changes keep it current.
//
// What it cannot see: a change made by someone else within the same tick of
// the directory's clock as one of the volume's own (coarse on FAT-family
// hosts), or while one of the volume's own is under way. A name of that exact spelling is still found, since a lookup that
// finds the entry on the host but not here lists the directory again.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lower/hostdir/posix/host_stat.h"
#include "platform/utf.h"

class FoldedIndex {
public:
    // The host spellings of the entries of `directory` (a descriptor, whose
    // stat the caller has just read: `now`) whose names fold as `folded`
    // does; `relist` lists the directory whatever its times say. False with
    // the last error set.
    bool Find(int directory, const HostStat& now, const WString& folded, bool relist,
              std::vector<std::string>* spellings);
    // Whether any two entries of `directory` differ only in case, as Find
    // would tell of their names.
    bool HoldsTwins(int directory, const HostStat& now, bool* twins);
    // The volume's own changes to `directory`, made just before.
    void Added(int directory, const std::string& name);
    void Removed(int directory, const std::string& name);
    // A change to the directory `stat` describes that someone (the volume
    // or another) made, as a watch reported it; reported in order, changes
    // leave the listing as the directory is, whatever the volume's own calls
    // above noted meanwhile. The listing's times stay as they are.
    void Changed(const HostStat& stat, const std::string& name, bool arrived);

    // A change the volume is making to a directory (`directory`: its stat,
    // of which only the identity counts), from before its host call until
    // after its Added or Removed. Meanwhile the directory's times may have
    // moved by that change alone, and a look-up from another thread takes
    // its listing as it is instead of listing the directory again.
    class Change {
    public:
        Change(FoldedIndex& index, const HostStat& directory);
        ~Change();
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

    private:
        FoldedIndex& index_;
        std::pair<dev_t, ino_t> key_;
    };

private:
    typedef std::pair<dev_t, ino_t> Key;
    struct Stamp {
        timespec modified;
        timespec changed;
    };
    struct Listing {
        Stamp stamp;
        std::unordered_map<WString, std::vector<std::string>> names;
        // When it was last looked in (the index's own count of look-ups).
        unsigned long long used = 0;
    };
    friend class Change;

    static Key KeyOf(const HostStat& stat) { return Key(stat.device, stat.inode); }
    static Stamp StampOf(const HostStat& stat) { return Stamp{stat.write, stat.change}; }
    static bool List(int directory, Listing* listing);
    // The listing of `directory` as Find takes it, under lock_; null with
    // the last error set.
    Listing* Current(int directory, const HostStat& now, bool relist);
    void Update(int directory, const std::string& name, bool added);
    // Under lock_: the listing of `key`, if there is one, with `name` added or removed.
    Listing* Note(const Key& key, const std::string& name, bool added);

    std::mutex lock_;
    std::map<Key, Listing> directories_;
    unsigned long long lookUps_ = 0;
    // Changes under way, per directory.
    std::map<Key, int> changing_;
};
