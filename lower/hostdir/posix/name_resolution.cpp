// Volume names resolved beneath the root, one component at a time. The
// volume ignores case and the host may not: a component is the entry of
// exactly that spelling when there is one, else the one entry whose name
// folds alike; several such entries and none exact make the name ambiguous.
// On a host that ignores case itself, the host finds an entry by any
// spelling; the volume still reaches it by the spelling the host keeps, so
// that one file is always one path (a FUSE host numbers its files by path).
// An entry reached by its exact spelling beside others that fold alike is
// twinned (host_types.h).
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "lower/fat_rules/name_matching.h"
#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/posix/host_errors.h"
#include "lower/hostdir/refuse.h"

namespace {

// The host's spelling of the entry `asked` names in `directory` (whose stat,
// read just before, is `now`), or `asked` itself when no entry folds alike
// (then *alike is 0; else it counts the entries that do). `present`: the
// host found an entry by that spelling.
bool Spelling(FoldedIndex& index, int directory, const HostStat& now, const std::string& asked, bool present,
              std::string* spelling, size_t* alike = nullptr) {
    WString folded = FoldName(ToUtf16(asked));
    std::vector<std::string> names;
    if (!index.Find(directory, now, folded, false, &names)) {
        return false;
    }
    auto exact = [&] { return std::find(names.begin(), names.end(), asked) != names.end(); };
    // Found on the host but not in the listing: listed before someone else
    // changed the directory, or a host that ignores case.
    if (present && !exact() && !index.Find(directory, now, folded, true, &names)) {
        return false;
    }
    if (alike != nullptr) {
        *alike = names.size();
    }
    if (names.empty() || exact()) {
        *spelling = asked;
    } else if (names.size() == 1) {
        *spelling = names.front();
    } else {
        return Refuse(ERROR_CANT_RESOLVE_FILENAME);
    }
    return true;
}

// Reads the entry `name` in `directory`: false with *found false when there
// is none, false with the last error set when it cannot be read.
bool Probe(int directory, const std::string& name, HostStat* stat, bool* found) {
    *found = StatAt(directory, name.c_str(), stat);
    return *found || GetLastError() == ERROR_FILE_NOT_FOUND;
}

// One directory on the way: the entry `asked` in `*directory` (whose stat is
// `*stat`, and whose folded path is `parentFolded`), which becomes that
// entry's descriptor and stat. A directory the cache trusts is taken as it
// is; otherwise the entry is read without following a link and must be a
// directory of the root's mount (else ERROR_ACCESS_DENIED, or
// ERROR_PATH_NOT_FOUND for a file), and it is opened beneath its parent
// unless the cache holds a descriptor of that very directory
// (directory_cache.h).
bool Step(const HostDirectoryVolume::Host& root, const WString& parentFolded, const WString& folded,
          const std::string& asked, SharedFd* directory, HostStat* stat) {
    if (SharedFd trusted = root.directories.Trusted(folded, stat)) {
        *directory = std::move(trusted);
        return true;
    }
    // Read before the check: a change after it is then seen by this watch.
    const int parentWatch = root.directories.WatchOf(parentFolded);
    const int parent = (*directory)->get();
    HostStat entry;
    bool present;
    std::string spelling;
    if (!Probe(parent, asked, &entry, &present) || !Spelling(root.index, parent, *stat, asked, present, &spelling) ||
        (spelling != asked && !Probe(parent, spelling, &entry, &present))) {
        return false;
    }
    if (!present) {
        return Refuse(ERROR_PATH_NOT_FOUND);
    }
    if (!S_ISDIR(entry.mode) || !BelongsToVolume(root, entry)) {
        return Refuse(BelongsToVolume(root, entry) ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    }
    if (SharedFd kept = root.directories.Find(folded, entry)) {
        root.directories.Keep(folded, kept, entry, parentWatch);
        *directory = std::move(kept);
        *stat = entry;
        return true;
    }
    // What is opened is what is kept: its own stat, not the entry's read
    // before, which someone may have swapped meanwhile.
    UniqueFd opened(OpenBeneath(parent, spelling.c_str(), O_PATH | O_DIRECTORY));
    if (!opened.valid()) {
        const int error = errno;
        return Refuse(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorOf(error));
    }
    if (!StatFd(opened.get(), stat)) {
        return false;
    }
    *directory = std::make_shared<const UniqueFd>(std::move(opened));
    root.directories.Keep(folded, *directory, *stat, parentWatch);
    return true;
}

// Reads the entry `spelling` of the name's directory into name->stat, through
// a path descriptor kept in name->pinned when `pin` and the entry is one that
// can be opened so (a link or another mount is read in place, and refused by
// the open). True when it exists; else false with the last error set.
bool ReadLeaf(const std::string& spelling, bool pin, HostName* name) {
    const int directory = name->directory->get();
    UniqueFd held(pin ? OpenBeneath(directory, spelling.c_str(), O_PATH) : -1);
    const int error = errno;
    name->pinned = std::move(held);
    if (name->pinned.valid()) {
        return StatFd(name->pinned.get(), &name->stat);
    }
    if (pin && error == ENOENT) {
        return Refuse(ERROR_FILE_NOT_FOUND);
    }
    return StatAt(directory, spelling.c_str(), &name->stat);
}

// Finds the last component in `name->directory` (whose stat is `now`): its
// host spelling, and what it is when it exists; `pin`: held as a path.
bool LookUpLeaf(FoldedIndex& index, const HostStat& now, bool pin, HostName* name) {
    name->exists = ReadLeaf(name->asked, pin, name);
    if (!name->exists && GetLastError() != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    size_t alike = 0;
    if (!Spelling(index, name->directory->get(), now, name->asked, name->exists, &name->leaf, &alike)) {
        return false;
    }
    if (name->leaf == name->asked) {
        // Found by the host, yet in no listing made since: a host that
        // ignores case and caches names (exFAT through FUSE) still knows a
        // file deleted under another spelling. It is gone.
        name->exists = name->exists && alike > 0;
        name->twinned = name->exists && alike > 1;
        if (!name->exists) {
            name->pinned.Reset();
        }
        return true;
    }
    // An entry that went meanwhile leaves the name absent.
    name->exists = ReadLeaf(name->leaf, pin, name);
    return name->exists || GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace

namespace hostdir {
namespace host {

bool Resolve(const HostDirectoryVolume::Host& root, const std::vector<WString>& components, NameUse use,
             HostName* name) {
    root.directories.ReadChanges();
    SharedFd directory = root.root;
    HostStat stat;
    if (!root.directories.Trusted(WString(), &stat)) {
        if (!StatFd(directory->get(), &stat)) {
            return false;
        }
        root.directories.Keep(WString(), directory, stat, -1);
    }
    WString folded;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        const WString parentFolded = folded;
        folded += u'\\';
        folded += FoldName(components[i]);
        if (!Step(root, parentFolded, folded, ToUtf8(components[i]), &directory, &stat)) {
            return false;
        }
    }
    name->root = &root;
    name->directory = std::move(directory);
    name->within = stat;
    if (components.empty()) {
        name->folded.clear();
        name->asked = name->leaf = std::string();
        name->exists = true;
        name->stat = stat;
        return true;
    }
    name->folded = folded + u'\\' + FoldName(components.back());
    name->asked = ToUtf8(components.back());
    return LookUpLeaf(root.index, stat, use == NameUse::kFile, name);
}

bool SameEntry(const HostName& first, const HostName& second) {
    return first.exists && second.exists && first.stat.device == second.stat.device &&
           first.stat.inode == second.stat.inode;
}

}  // namespace host
}  // namespace hostdir

bool StillReaches(const HostName& name, const std::string& leaf) {
    const int directory = name.directory->get();
    HostStat now;
    std::string spelling;
    return StatFd(directory, &now) && Spelling(name.root->index, directory, now, name.asked, true, &spelling) &&
           spelling == leaf;
}
