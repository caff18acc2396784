// Volume names resolved beneath the root, one component at a time. The
// volume ignores case and the host may not: a component is the entry of
// exactly that spelling when there is one, else the one entry whose name
// folds alike; several such entries and none exact make the name ambiguous.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/name_pattern.h"
#include "lower/hostdir/posix/host_errors.h"
#include "lower/hostdir/refuse.h"

namespace {

// The host spelling of the one entry of `directory` whose name folds as
// `asked` does; `asked` itself when there is none. ERROR_CANT_RESOLVE_FILENAME
// when there are several.
bool FoldedSpelling(int directory, const std::string& asked, std::string* spelling) {
    UniqueFd listed(openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* entries = listed.valid() ? fdopendir(listed.get()) : nullptr;
    if (entries == nullptr) {
        return FailWithErrno();
    }
    listed.Release();
    WString folded = FoldName(ToUtf16(asked));
    int matches = 0;
    *spelling = asked;
    while (dirent* entry = readdir(entries)) {
        WString name = ToUtf16(entry->d_name);
        if (ToUtf8(name) == entry->d_name && FoldName(name) == folded) {
            *spelling = entry->d_name;
            ++matches;
        }
    }
    closedir(entries);
    return matches <= 1 || Refuse(ERROR_CANT_RESOLVE_FILENAME);
}

// Opens the directory entry `name` of `directory` as a directory, refusing a
// symbolic link in its place.
UniqueFd OpenStep(int directory, const std::string& asked) {
    UniqueFd next(openat(directory, asked.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::string spelling;
    if (!next.valid() && errno == ENOENT) {
        if (!FoldedSpelling(directory, asked, &spelling)) {
            return next;
        }
        next.Reset(openat(directory, spelling.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (next.valid()) {
        return next;
    }
    int error = errno;
    HostStat stat;
    if (error == ENOENT || error == ENOTDIR || error == ELOOP) {
        // With O_NOFOLLOW a link fails like a file does; tell them apart for the caller.
        bool present = StatAt(directory, spelling.empty() ? asked.c_str() : spelling.c_str(), &stat);
        Refuse(present && !IsVolumeObject(stat) ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
    } else {
        Refuse(Win32ErrorOf(error));
    }
    return next;
}

// Finds the last component: its host spelling, and what it is when it exists.
bool LookUpLeaf(HostName* name) {
    name->exists = StatAt(name->directory.get(), name->Entry(), &name->stat);
    if (name->exists || GetLastError() != ERROR_FILE_NOT_FOUND) {
        return name->exists;
    }
    if (!FoldedSpelling(name->directory.get(), name->asked, &name->leaf)) {
        return false;
    }
    if (name->leaf == name->asked) {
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
        directory = OpenStep(directory.get(), ToUtf8(components[i]));
        if (!directory.valid()) {
            return false;
        }
    }
    name->directory = std::move(directory);
    name->asked = components.empty() ? std::string() : ToUtf8(components.back());
    name->leaf = name->asked;
    return LookUpLeaf(name);
}

bool SameEntry(const HostName& first, const HostName& second) {
    return first.exists && second.exists && first.stat.device == second.stat.device &&
           first.stat.inode == second.stat.inode;
}

}  // namespace host
}  // namespace hostdir
