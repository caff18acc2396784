// The file operations of a FUSE mount, served through the filter's entry
// points on one volume. Each returns 0 or a negative errno, the FUSE way.
//
// Every operation enters through one of the wrappers below (OnName,
// OnNames, OnTarget, OnDescriptor), which turn the mount's path into a volume
// path, take the locks in their order, run the operation, and invalidate in
// the kernel what it changed once no lock is held. The operations live in
// files named for what they do: listing_operations.cpp, name_operations.cpp,
// attribute_operations.cpp and file_operations.cpp; the steps they share
// (locks, calls on an open file's handle, settling) in mount_bridge.cpp.
//
// Locks, taken in this order and never the other way round, so that calls
// on different files never wait for each other's packing or unpacking (each
// has its LockRank, lock_order.h, and debug builds assert the order):
// 1. an open directory's listing lock (DirectoryListing::lock), for one
//    readdir request: the kernel may read one directory from two threads.
// 2. tree_: shared by every call, taken whole by a rename, a directory's
//    removal and the unmount, which change names beneath a directory.
// 3. files_ (one per file, by its folded name): every call that opens,
//    closes or names that file, from the probe to the final open and from
//    the packing to the move; the filter's reads of the stored file and the
//    bridge's read of its header never meet. A listing reads the header of a
//    file only if it can take the file's lock at once, and waits for the
//    settle of a file it may have missed (MissingFrom).
// 4. OpenFile::io: calls on one filter handle. Reads and writes take only
//    this one, after a brief look-up in the table, so they run in parallel
//    across files.
// 5. the open-file table's, the hidden names', the settling files', the
//    settle priority's, the lengths', the files opened ahead and
//    KernelNames' own locks, held only for their look-ups and changes.
// Beneath the bridge, the filter's and the lower volume's own locks follow
// (docs/architecture.md lists them).
//
// Files opened ahead (opened_ahead.h) are opened and closed by its thread
// under these locks, as any open and close; every wrapper that may change a
// name closes what was opened ahead at or beneath it first (see Scope).
//
// A file is settled (packed and moved into place by the filter) when its
// last descriptor is released (yielding the cores to the programs' requests,
// settle_priority.h), before a rename or an unlink of its name, at an fsync
// and at the unmount. A settle that fails after close(2) has
// returned is logged and kept in `failures`, for the next fsync of the name
// and for the unmount to report.
#pragma once

#include <fuse3/fuse.h>

#include <functional>
#include <shared_mutex>

#include "platform/unique_fd.h"
#include "storage/filtered_volume.h"
#include "storage/fuse/directory_listing.h"
#include "storage/fuse/hidden_names.h"
#include "storage/fuse/kernel_names.h"
#include "storage/fuse/mount_path.h"
#include "storage/fuse/name_locks.h"
#include "storage/fuse/open_file_table.h"
#include "storage/fuse/opened_ahead.h"
#include "storage/fuse/packed_images.h"
#include "storage/fuse/settle_failures.h"
#include "storage/fuse/settle_priority.h"
#include "storage/fuse/settling_files.h"
#include "storage/fuse/stat_mapping.h"
#include "storage/fuse/unpacked_lengths.h"

class MountBridge {
public:
    MountBridge(FilteredVolume& volume, const MountOwnership& ownership, SettleFailures& failures);
    // Closes every file still open: on the way out of the mount, each open
    // handle settles (packs) its file and no working copy is left.
    ~MountBridge();
    MountBridge(const MountBridge&) = delete;
    MountBridge& operator=(const MountBridge&) = delete;

    // Listing (listing_operations.cpp).
    int OpenDirectory(const char* path, fuse_file_info* info);
    // The names after `offset`; with `plus`, each with its whole status (readdirplus).
    int ReadDirectory(const char* path, void* buffer, fuse_fill_dir_t filler, off_t offset, fuse_file_info* info,
                      bool plus);
    int ReleaseDirectory(fuse_file_info* info);

    // Names (name_operations.cpp).
    int MakeDirectory(const char* path);
    int RemoveDirectory(const char* path);
    int Unlink(const char* path);
    int Rename(const char* from, const char* to, unsigned int flags);

    // Attributes (attribute_operations.cpp).
    int GetAttributes(const char* path, struct stat* status, fuse_file_info* info);
    int ChangeMode(const char* path, mode_t mode, fuse_file_info* info);
    int Truncate(const char* path, off_t size, fuse_file_info* info);
    int SetTimes(const char* path, const timespec times[2], fuse_file_info* info);
    int FileSystemStatus(struct statvfs* status);

    // Files (file_operations.cpp).
    int Open(const char* path, fuse_file_info* info);
    int Create(const char* path, mode_t mode, fuse_file_info* info);
    int Read(char* buffer, size_t size, off_t offset, fuse_file_info* info);
    int Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* info);
    // fsync and fdatasync: the file is settled and the backing flushed.
    int Sync(fuse_file_info* info);
    // Makes what the mount stored durable: a sync of the backing directory's
    // file system (its files' data and its directories' entries), which also
    // reports a write-back that failed there since the mount began. For an
    // fsync of a directory, and after the unmount has settled every file.
    int FlushBacking();
    int Release(fuse_file_info* info);

    // The mount's life (mount_bridge.cpp).
    void CloseAll();
    // Names and attributes the kernel keeps are invalidated through `mount`
    // when they change; until this is called, nothing is.
    void CacheInKernel(fuse* mount);
    void StopCachingInKernel();
    // Return once `calls` calls wait for the tree lock, or for the lock of
    // the file `path` (a mount path): for tests that stage a race at them
    // instead of timing it.
    void AwaitCallsWaitingForTheTree(int calls);
    void AwaitCallsWaitingForTheFile(const char* path, int calls);
    // How many files are opened ahead and not yet taken (opened_ahead.h).
    size_t FilesOpenedAhead() { return ahead_.Count(); }

private:
    using Entry = OpenFileTable::Entry;
    // What a call on one file holds: see the locks above.
    struct FileLock {
        std::shared_lock<FairSharedLock> tree;
        NameLocks::Hold file;
    };
    // A name an operation is about: as the volume spells it, and as the
    // program did (the kernel's name for it).
    struct Name {
        WString path;
        const char* spelling;
    };
    // kFile: the file's lock, and what was opened ahead of the name is
    // closed first (the call may change the stored file or its name);
    // kFileRead: the file's lock for a call that only reads the file, a stat
    // or an open for reading, which leaves what was opened ahead (an open
    // takes it).
    enum class Scope { kNothing, kFile, kFileRead, kTree };

    // The wrappers. Each returns the operation's result, or the errno that
    // refused the name or descriptor, and invalidates in the kernel what the
    // operation changed after releasing its locks (an invalidation waits for
    // pages a read may hold while the read waits for those locks).
    // OnName: operation(const Name&), under the locks of `scope`.
    template <typename Operation>
    int OnName(const char* spelling, Scope scope, Operation operation);
    // OnNames: operation(const Name& from, const Name& to), the whole tree held.
    template <typename Operation>
    int OnNames(const char* from, const char* to, Operation operation);
    // OnTarget: operation(const Name&, const Entry&) for a call on a name or
    // a descriptor: the open file (by the descriptor, else by the name) if
    // any, under its file's lock (`scope`: kFile or kFileRead).
    template <typename Operation>
    int OnTarget(const char* spelling, const fuse_file_info* info, Scope scope, Operation operation);
    // OnDescriptor: operation(const Entry&), with the file's lock when `scope`
    // is kFile (else none: the operation calls through Call).
    template <typename Operation>
    int OnDescriptor(const fuse_file_info* info, Scope scope, Operation operation);

    // The volume path of a mount path, or the errno that refuses it.
    static int ToName(const char* spelling, Name* name);
    FileLock LockFile(const WString& path);
    // The lock of an open file's current name, which a rename through
    // another spelling may change while the lock is awaited.
    FileLock LockOpenFile(const Entry& entry);
    Entry ByHandle(const fuse_file_info* info) const { return table_.ById(info->fh); }

    // A call on an entry's handle, under its io lock, reopening the handle
    // first if it was settled. CallLocked is for callers holding the file's
    // lock or the whole tree's (asserted).
    int Call(const Entry& entry, const std::function<int(DWORD_PTR)>& call);
    int CallLocked(const Entry& entry, const std::function<int(DWORD_PTR)>& call);
    // Closes the entry's filter handle, so that the filter stores the file
    // under the name it was opened by. False when the filter could not; the
    // failure is logged and kept. Under the file's lock or the whole tree's
    // (asserted).
    bool Settle(OpenFile& entry);
    void SettleUnder(const WString& path);
    // The stored file or directory `path` names, by a search for that one
    // name: false when there is none (the last error says why), or when the
    // name holds * or ?, which a search would take as a pattern.
    bool FindStored(const WString& path, WIN32_FIND_DATAW* data);
    // The "\TMP<n>" names in the volume's root.
    std::vector<WString> RootTemporaryNames();
    // Where a file's content is after its settle failed, for the log: only
    // what was checked.
    std::string WhereContentIs(const WString& path);
    // Settles the last descriptor's file and applies its pending attributes.
    void CloseEntry(const Entry& entry);

    // Attributes. NoteChanged gives `result` back; when it is 0, the
    // kernel's other spellings of the name are invalidated.
    int NoteChanged(int result, const Name& name);
    int StatusByName(const WString& path, struct stat* status);
    int StatusOfOpen(const Entry& entry, struct stat* status);
    // The status of a stored file or directory found by a search; the
    // unpacked length of a packed file.
    std::optional<DWORD> FillFound(const WString& path, const WIN32_FIND_DATAW& data, struct stat* status);
    int SetTimesOf(const Name& name, const Entry& entry, const timespec times[2]);

    // Names. After a rename on the volume: the open files and the program's
    // names follow.
    int Renamed(const Name& source, const Name& target);

    // Files opened ahead (opened_ahead.h): the open and close of one, each
    // taking the name's lock; the closes of the one parked under a name, or
    // of those at or beneath a name, by a caller holding that name's lock or
    // the whole tree's.
    void OpenAhead(const WString& path);
    void CloseAhead(const WString& path);
    void CloseOpenedAhead(const WString& path);
    void CloseOpenedAheadUnder(const WString& path);

    // Files. The filter's open of the stored file `stored` for the bridge's
    // one handle of the name: for writing whenever the file allows it, else,
    // when `readingWillDo`, for reading; null with the last error set.
    Entry OpenStored(const WString& stored, DWORD creation, bool readingWillDo);
    // The open for reading of a packed file of up to PackedImages::kLargest
    // bytes, from its image (packed_images.h), under the name's lock; null
    // when it has none. `room`: PackedImages::kHeld, or kHeldAhead ahead of
    // the program.
    Entry OpenImage(const WString& path, size_t room);
    // Under the file's lock; *existed: the file was there before
    // (else this call made it). An open that fails leaves nothing behind:
    // FUSE sends no release for it.
    int OpenEntry(const WString& path, int flags, DWORD creation, fuse_file_info* info, bool* existed);
    // `path` with its last component spelled as the file is stored, when it
    // exists.
    WString StoredSpelling(const WString& path);

    // Listing: the files being settled that a listing's search did not give.
    std::vector<WIN32_FIND_DATAW> MissingFrom(const DirectoryListing& listing);

    FilteredVolume& volume_;
    const FilterEntries& filter_;
    const StatMapping mapping_;
    FairSharedLock tree_{LockRank::kTree};
    NameLocks files_;
    OpenFileTable table_;
    HiddenNames hidden_;
    SettlingFiles settling_;
    SettlePriority priority_;
    SettleFailures& failures_;
    UnpackedLengths lengths_;
    PackedImages images_;
    timespec mountTime_;
    KernelNames kernel_;
    // The backing directory, opened for reading (a sync takes no O_PATH
    // descriptor), and the errno of that open when it failed.
    UniqueFd backing_;
    int backingError_;
    // Last: its thread calls into the members above until it is stopped.
    OpenedAhead ahead_;
};

template <typename Operation>
int MountBridge::OnName(const char* spelling, Scope scope, Operation operation) {
    int result = 0;
    {
        Name name;
        if (const int refused = ToName(spelling, &name); refused != 0) {
            return -refused;
        }
        FileLock held;
        std::unique_lock<FairSharedLock> tree;
        if (scope == Scope::kFile || scope == Scope::kFileRead) {
            held = LockFile(name.path);
            if (scope == Scope::kFile) {
                CloseOpenedAhead(name.path);
            }
        } else if (scope == Scope::kTree) {
            tree = std::unique_lock<FairSharedLock>(tree_);
            CloseOpenedAheadUnder(name.path);
        }
        result = operation(static_cast<const Name&>(name));
    }
    kernel_.Invalidate();
    return result;
}

template <typename Operation>
int MountBridge::OnNames(const char* from, const char* to, Operation operation) {
    int result = 0;
    {
        Name source;
        Name target;
        if (const int refused = ToName(from, &source); refused != 0) {
            return -refused;
        }
        if (const int refused = ToName(to, &target); refused != 0) {
            return -refused;
        }
        std::lock_guard<FairSharedLock> tree(tree_);
        CloseOpenedAheadUnder(source.path);
        CloseOpenedAheadUnder(target.path);
        result = operation(static_cast<const Name&>(source), static_cast<const Name&>(target));
    }
    kernel_.Invalidate();
    return result;
}

template <typename Operation>
int MountBridge::OnTarget(const char* spelling, const fuse_file_info* info, Scope scope, Operation operation) {
    int result = 0;
    {
        Entry entry = info != nullptr ? ByHandle(info) : nullptr;
        Name name{WString(), spelling != nullptr ? spelling : ""};
        FileLock held;
        if (entry) {
            held = LockOpenFile(entry);
            name.path = entry->path;
        } else {
            if (const int refused = ToName(spelling, &name); refused != 0) {
                return -refused;
            }
            // Looked up under the name's lock: an open between the look-up
            // and the lock would make a second handle, and one would lose.
            held = LockFile(name.path);
            entry = table_.ByName(name.path);
            if (scope == Scope::kFile) {
                CloseOpenedAhead(name.path);
            }
        }
        result = operation(static_cast<const Name&>(name), static_cast<const Entry&>(entry));
    }
    kernel_.Invalidate();
    return result;
}

template <typename Operation>
int MountBridge::OnDescriptor(const fuse_file_info* info, Scope scope, Operation operation) {
    int result = 0;
    {
        Entry entry = ByHandle(info);
        if (!entry) {
            return -EBADF;
        }
        FileLock held;
        if (scope == Scope::kFile) {
            held = LockOpenFile(entry);
        }
        result = operation(static_cast<const Entry&>(entry));
    }
    kernel_.Invalidate();
    return result;
}
