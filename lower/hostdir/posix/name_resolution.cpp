// Volume names resolved beneath the root, one component at a time. The
// volume ignores case and the host may not: a component is the entry of
// exactly that spelling when there is one, else the one entry whose name
// folds alike; several such entries and none exact make the name ambiguous.
// On a host that ignores case itself, the host finds an entry by any
// spelling; the volume still reaches it by the spelling the host keeps, so
// that one file is always one path (a FUSE host numbers its files by path).
#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "lower/fat_rules/name_matching.h"
#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/posix/host_errors.h"
#include "lower/hostdir/refuse.h"

namespace {

// The host's spelling of the entry `asked` names in `directory`, or `asked`
// itself when no entry folds alike (then *listed is false). `present`: the
// host found an entry by that spelling.
bool Spelling(FoldedIndex& index, int directory, const std::string& asked, bool present, std::string* spelling,
              bool* listed = nullptr) {
    WString folded = FoldName(ToUtf16(asked));
    std::vector<std::string> names;
    if (!index.Find(directory, folded, false, &names)) {
        return false;
    }
    auto exact = [&] { return std::find(names.begin(), names.end(), asked) != names.end(); };
    // Found on the host but not in the listing: listed before someone else
    // changed the directory, or a host that ignores case.
    if (present && !exact() && !index.Find(directory, folded, true, &names)) {
        return false;
    }
    if (listed != nullptr) {
        *listed = !names.empty();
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

// Opens the directory `asked` names in `directory`, refusing a symbolic link
// in its place and a mount point (EXDEV, ERROR_ACCESS_DENIED).
UniqueFd OpenStep(const HostDirectoryVolume::Host& root, int directory, const std::string& asked) {
    FoldedIndex& index = root.index;
    const int flags = O_PATH | O_DIRECTORY;
    UniqueFd next(OpenBeneath(directory, asked.c_str(), flags));
    int error = errno;
    std::string spelling;
    if (!Spelling(index, directory, asked, next.valid() || error != ENOENT, &spelling)) {
        return UniqueFd();
    }
    if (spelling != asked || !next.valid()) {
        next.Reset(OpenBeneath(directory, spelling.c_str(), flags));
        error = errno;
    }
    if (next.valid()) {
        return next;
    }
    HostStat stat;
    if (error == ENOENT || error == ENOTDIR || error == ELOOP) {
        // With O_NOFOLLOW a link fails like a file does; tell them apart for the caller.
        bool present = StatAt(directory, spelling.c_str(), &stat);
        Refuse(present && !BelongsToVolume(root, stat) ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
    } else {
        Refuse(Win32ErrorOf(error));
    }
    return next;
}

// Finds the last component: its host spelling, and what it is when it exists.
bool LookUpLeaf(FoldedIndex& index, HostName* name) {
    name->exists = StatAt(name->directory.get(), name->asked.c_str(), &name->stat);
    if (!name->exists && GetLastError() != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    bool listed = false;
    if (!Spelling(index, name->directory.get(), name->asked, name->exists, &name->leaf, &listed)) {
        return false;
    }
    if (name->leaf == name->asked) {
        // Found by the host, yet in no listing made since: a host that
        // ignores case and caches names (exFAT through FUSE) still knows a
        // file deleted under another spelling. It is gone.
        name->exists = name->exists && listed;
        return true;
    }
    // An entry that went meanwhile leaves the name absent.
    name->exists = StatAt(name->directory.get(), name->leaf.c_str(), &name->stat);
    return name->exists || GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace

namespace hostdir {
namespace host {

bool Resolve(const HostDirectoryVolume::Host& root, const std::vector<WString>& components, HostName* name) {
    UniqueFd directory(openat(root.root.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid()) {
        return FailWithErrno();
    }
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        directory = OpenStep(root, directory.get(), ToUtf8(components[i]));
        if (!directory.valid()) {
            return false;
        }
    }
    name->root = &root;
    name->directory = std::move(directory);
    if (components.empty()) {
        name->asked = name->leaf = std::string();
        name->exists = StatFd(name->directory.get(), &name->stat);
        return name->exists;
    }
    name->asked = ToUtf8(components.back());
    return LookUpLeaf(root.index, name);
}

bool SameEntry(const HostName& first, const HostName& second) {
    return first.exists && second.exists && first.stat.device == second.stat.device &&
           first.stat.inode == second.stat.inode;
}

}  // namespace host
}  // namespace hostdir

bool StillReaches(const HostName& name, const std::string& leaf) {
    std::string spelling;
    return Spelling(name.root->index, name.directory.get(), name.asked, true, &spelling) && spelling == leaf;
}
