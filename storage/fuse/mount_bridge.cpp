// What the bridge's operations share: its start and end, the locks of a
// file, calls on an open file's handle, and settling a file.
#include "storage/fuse/mount_bridge.h"

#include <fcntl.h>

#include <cassert>
#include <cerrno>
#include <mutex>

#include "lower/fat_rules/name_matching.h"
#include "lower/fat_rules/volume_name.h"
#include "platform/last_error.h"
#include "storage/error_codes.h"
#include "storage/fuse/bridge_calls.h"
#include "storage/volume_path.h"

MountBridge::MountBridge(FilteredVolume& volume, const MountOwnership& ownership, SettleFailures& failures)
    : volume_(volume),
      filter_(volume.Filter()),
      mapping_(ownership),
      failures_(failures),
      backing_(open(volume.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      backingError_(backing_.valid() ? 0 : errno),
      ahead_([this](const WString& path) { OpenAhead(path); }, [this](const WString& path) { CloseAhead(path); }) {
    clock_gettime(CLOCK_REALTIME, &mountTime_);
    size_t orphans = 0;
    for (const WString& name : RootTemporaryNames()) {
        hidden_.NoteProgramName(name);
        orphans += IsTemporaryName(name.substr(1)) ? 1 : 0;
    }
    if (orphans != 0) {
        failures_.Notice("the card holds " + std::to_string(orphans) +
                         " orphan temporary files in its root (\\TMP<n>, left by an open or a close that a power "
                         "loss or a kill interrupted), shown as they are; to put them in order, unmount and run: "
                         "morvane verify --repair " + volume.Root());
    }
}

MountBridge::~MountBridge() { CloseAll(); }

void MountBridge::CloseAll() {
    // Its opens take the tree's lock: stopped first.
    ahead_.Stop();
    std::lock_guard<FairSharedLock> tree(tree_);
    CloseOpenedAheadUnder(kRoot);
    for (const Entry& entry : table_.TakeAll()) {
        CloseEntry(entry);
    }
}

void MountBridge::OpenAhead(const WString& path) {
    const FileLock held = LockFile(path);
    if (!ahead_.StillAhead(path) || table_.ByName(path) || ahead_.Holds(path) || hidden_.IsHidden(path)) {
        return;
    }
    // A file gone, changed or refused meanwhile is left to the program's own open.
    if (Entry entry = OpenImage(path, PackedImages::kHeldAhead)) {
        ahead_.Park(path, std::move(entry));
    }
}

void MountBridge::CloseAhead(const WString& path) {
    const FileLock held = LockFile(path);
    CloseOpenedAhead(path);
}

// A file opened ahead is an image: closing it stores nothing and leaves
// nothing on the card.
void MountBridge::CloseOpenedAhead(const WString& path) {
    assert(tree_.HeldExclusivelyHere() || files_.HeldHere(FoldName(path)));
    ahead_.Take(path);
}

void MountBridge::CloseOpenedAheadUnder(const WString& path) {
    assert(tree_.HeldExclusivelyHere());
    ahead_.TakeAtOrUnder(path);
}

void MountBridge::CacheInKernel(fuse* mount) { kernel_.Start(mount); }

void MountBridge::StopCachingInKernel() { kernel_.Stop(); }

void MountBridge::AwaitCallsWaitingForTheTree(int calls) { tree_.AwaitWaiting(calls); }

void MountBridge::AwaitCallsWaitingForTheFile(const char* path, int calls) {
    Name name;
    if (ToName(path, &name) == 0) {
        files_.AwaitWaiting(FoldName(name.path), calls);
    }
}

int MountBridge::ToName(const char* spelling, Name* name) {
    name->spelling = spelling;
    return MountPathToVolumePath(spelling, &name->path);
}

MountBridge::FileLock MountBridge::LockFile(const WString& path) {
    FileLock held;
    held.tree = std::shared_lock<FairSharedLock>(tree_);
    held.file = files_.Exclusive(FoldName(path));
    return held;
}

MountBridge::FileLock MountBridge::LockOpenFile(const Entry& entry) {
    // The name changes only under the lock of that name or the whole tree's:
    // read again once the lock is held, a rename may have come first.
    WString name = table_.NameOf(entry);
    for (;;) {
        FileLock held = LockFile(name);
        WString now = table_.NameOf(entry);
        if (FoldName(now) == FoldName(name)) {
            return held;
        }
        name = std::move(now);
    }
}

int MountBridge::CallLocked(const Entry& entry, const std::function<int(DWORD_PTR)>& call) {
    assert(tree_.HeldExclusivelyHere() || files_.HeldHere(FoldName(entry->path)));
    std::lock_guard<RankedMutex> io(entry->io);
    if (!entry->file.IsOpen()) {
        if (entry->path.empty()) {
            return -ESTALE;
        }
        const DWORD access = GENERIC_READ | (entry->writable ? GENERIC_WRITE : 0);
        HANDLE handle = filter_.CreateFileW(volume_.Word(), nullptr, entry->path.c_str(), access, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return LastErrno();
        }
        entry->Adopt(handle);
    }
    return call(entry->file.Word());
}

int MountBridge::Call(const Entry& entry, const std::function<int(DWORD_PTR)>& call) {
    {
        std::lock_guard<RankedMutex> io(entry->io);
        if (entry->file.IsOpen()) {
            return call(entry->file.Word());
        }
    }
    // Reopening is an open: it takes the name's lock, which comes first.
    const FileLock held = LockOpenFile(entry);
    return CallLocked(entry, call);
}

bool MountBridge::Settle(OpenFile& entry) {
    // The filter stores the file under entry.path: no open or close of that
    // name may come between.
    assert(tree_.HeldExclusivelyHere() || files_.HeldHere(FoldName(entry.path)));
    // An unchanged file is not stored again: its length stays known, and so
    // does its image's worth at its next open.
    if (entry.Written()) {
        lengths_.Forget(entry.path);
    }
    bool settled = false;
    {
        const SettlingFiles::Mark settling(settling_, entry.path);
        settled = entry.Settle() != FALSE;
    }
    if (settled) {
        return true;
    }
    const std::string error = ErrorText(GetLastError());
    const WString& path = entry.path;
    failures_.Record(path, ToUtf8(path) + ": changes not stored: " + error + "; " + WhereContentIs(path));
    return false;
}

bool MountBridge::FindStored(const WString& path, WIN32_FIND_DATAW* data) {
    if (HasWildcards(path)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    FilterSearch search(filter_, filter_.FindFirstFileW(volume_.Word(), nullptr, path.c_str(), data));
    return search.IsOpen();
}

std::vector<WString> MountBridge::RootTemporaryNames() {
    std::vector<WString> names;
    WIN32_FIND_DATAW data;
    FilterSearch search(filter_, filter_.FindFirstFileW(volume_.Word(), nullptr, WIDE("\\TMP*"), &data));
    for (bool found = search.IsOpen(); found; found = filter_.FindNextFileW(search.Word(), &data) != FALSE) {
        names.push_back(JoinVolumePath(kRoot, data.cFileName));
    }
    return names;
}

std::string MountBridge::WhereContentIs(const WString& path) {
    // Only a file of this very spelling is the stored one: on a host that
    // keeps case, a search may find another file that matches the name
    // only without regard to case.
    std::string where = "the stored file is gone";
    WIN32_FIND_DATAW data;
    if (FindStored(path, &data)) {
        if (path.compare(path.rfind('\\') + 1, WString::npos, data.cFileName) == 0) {
            where = "the stored file keeps its earlier content";
        } else {
            where += " (another file, " + ToUtf8(WString(data.cFileName)) + ", matches its name without regard to case)";
        }
    }
    // A close that cannot finish keeps what it has under the filter's
    // temporary names in the root.
    std::string kept;
    for (const WString& name : RootTemporaryNames()) {
        if (hidden_.IsHidden(name)) {
            kept += (kept.empty() ? "" : ", ") + ToUtf8(name);
        }
    }
    if (kept.empty()) {
        return where + "; no copy of the changes was kept";
    }
    return where + "; the changes may be kept in the volume's root under " + kept +
           " (morvane verify lists them; rename one into place to recover it)";
}

void MountBridge::SettleUnder(const WString& path) {
    for (const Entry& entry : table_.AtOrUnder(path)) {
        Settle(*entry);
    }
}

void MountBridge::CloseEntry(const Entry& entry) {
    if (entry->Written() || entry->pendingAttributes) {
        kernel_.Changed(entry->path);
    }
    Settle(*entry);
    if (entry->pendingAttributes && !entry->path.empty() &&
        !filter_.SetFileAttributesW(volume_.Word(), entry->path.c_str(), *entry->pendingAttributes)) {
        failures_.Record(entry->path, ToUtf8(entry->path) + ": its mode (read-only or not) was not stored: " +
                                          ErrorText(GetLastError()) + "; its content was");
    }
}
