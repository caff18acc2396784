// The file operations of a FUSE mount, served through the filter's entry
// points on one volume. Each returns 0 or a negative errno, the FUSE way.
//
// Locks, taken in this order and never the other way round, so that calls
// on different files never wait for each other's packing or unpacking:
// - tree_: shared by every call, taken whole by a rename, a directory's
//   removal and the unmount, which change names beneath a directory.
// - files_ (one per file, by its folded name): every call that opens,
//   closes or names that file, from the probe to the final open and from
//   the packing to the move; the filter's reads of the stored file and the
//   bridge's read of its header never meet. A listing reads the header of a
//   file only if it can take the file's lock at once, and waits for the
//   settle of a file it may have missed (see DirectoryListing).
// - OpenFile::io: calls on one filter handle. Reads and writes take only
//   this one, after a brief look-up in the table, so they run in parallel
//   across files.
// - the open-file table's, the lengths' and KernelNames' own locks, held
//   only for their look-ups and changes.
//
// A file is settled (packed and moved into place by the filter) when its
// last descriptor is released, before a rename or an unlink of its name, at
// an fsync and at the unmount. A settle that fails after close(2) has
// returned is logged and kept in `failures`, for the next fsync of the name
// and for the unmount to report.
#pragma once

#include <fuse3/fuse.h>

#include <functional>
#include <shared_mutex>

#include "platform/unique_fd.h"
#include "storage/filtered_volume.h"
#include "storage/fuse/directory_listing.h"
#include "storage/fuse/kernel_names.h"
#include "storage/fuse/name_locks.h"
#include "storage/fuse/open_file_table.h"
#include "storage/fuse/settle_failures.h"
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

    int GetAttributes(const char* path, struct stat* status, fuse_file_info* info);
    int OpenDirectory(const char* path, fuse_file_info* info);
    // The names after `offset`; with `plus`, each with its whole status (readdirplus).
    int ReadDirectory(const char* path, void* buffer, fuse_fill_dir_t filler, off_t offset, fuse_file_info* info,
                      bool plus);
    int ReleaseDirectory(fuse_file_info* info);
    int MakeDirectory(const char* path);
    int RemoveDirectory(const char* path);
    int Unlink(const char* path);
    int Rename(const char* from, const char* to, unsigned int flags);
    int ChangeMode(const char* path, mode_t mode, fuse_file_info* info);
    int Truncate(const char* path, off_t size, fuse_file_info* info);
    int SetTimes(const char* path, const timespec times[2], fuse_file_info* info);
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
    int FileSystemStatus(struct statvfs* status);
    void CloseAll();
    // Names and attributes the kernel keeps are taken back through `mount`
    // when they change; until this is called, nothing is taken back.
    void CacheInKernel(fuse* mount);
    void StopCachingInKernel();
    // Takes back from the kernel what this thread's call changed; with no
    // lock of the bridge held.
    void TakeBackFromKernel();

private:
    using Entry = OpenFileTable::Entry;
    // What a call on one file holds: see the locks above.
    struct FileLock {
        std::shared_lock<FairSharedLock> tree;
        NameLocks::Hold file;
    };
    FileLock LockFile(const WString& path);
    FileLock LockOpenFile(const Entry& entry);

    // Under the file's lock.
    // *existed: the file was there before (else this call made it).
    int OpenEntry(const WString& path, int flags, DWORD creation, fuse_file_info* info, bool* existed);
    // `path` with its last component spelled as the file is stored, when it
    // exists.
    WString StoredSpelling(const WString& path);
    int StatusByName(const WString& path, struct stat* status);
    int StatusOfOpen(const Entry& entry, struct stat* status);
    // The files being settled that a listing's search did not give.
    std::vector<WIN32_FIND_DATAW> MissingFrom(const DirectoryListing& listing);
    // The status of a stored file or directory found by a search.
    void FillFound(const WString& path, const WIN32_FIND_DATAW& data, struct stat* status);
    // A change of a file by name or descriptor, which gives the volume path
    // it changed; the kernel's other spellings of it are taken back.
    int NoteChange(const char* path, const std::function<int(WString*)>& change);
    // The calls that change a file by name or descriptor; each gives the
    // volume path it changed.
    int ChangeModeOf(const char* path, mode_t mode, fuse_file_info* info, WString* changed);
    int TruncateOf(const char* path, off_t size, fuse_file_info* info, WString* changed);
    int SetTimesOf(const char* path, const timespec times[2], fuse_file_info* info, WString* changed);
    // False when the filter could not store the file; the failure is logged and kept.
    bool Settle(OpenFile& entry);
    void SettleUnder(const WString& path);
    // Where a file's content is after its settle failed, for the log.
    std::string WhereContentIs(const WString& path);
    int CloseEntry(const Entry& entry);
    // After a rename on the volume: the open files and the program's names follow.
    int Renamed(const WString& source, const char* from, const WString& target, const char* to);

    Entry ByHandle(const fuse_file_info* info) const { return table_.ById(info->fh); }
    // The file a call on a name or a descriptor is about: its open file (by
    // the descriptor, else by the name), if any, and its volume path. 0, or
    // the errno that refuses the name. Takes the file's lock into *held.
    int Target(const char* path, const fuse_file_info* info, Entry* entry, WString* name, FileLock* held);

    // A call on an entry's handle, under its io lock, reopening the handle
    // first if it was settled. CallLocked is for callers holding the file's lock.
    int Call(const Entry& entry, const std::function<int(DWORD_PTR)>& call);
    int CallLocked(const Entry& entry, const std::function<int(DWORD_PTR)>& call);

    FilteredVolume& volume_;
    const FilterEntries& filter_;
    const StatMapping mapping_;
    FairSharedLock tree_;
    NameLocks files_;
    OpenFileTable table_;
    SettleFailures& failures_;
    UnpackedLengths lengths_;
    timespec mountTime_;
    KernelNames kernel_;
    // The backing directory, opened for reading (a sync takes no O_PATH
    // descriptor), and the errno of that open when it failed.
    UniqueFd backing_;
    int backingError_;
};
