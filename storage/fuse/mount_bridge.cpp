#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <shared_mutex>
#include <cstring>

#include "lower/fat_rules/name_matching.h"
#include "lower/fat_rules/volume_name.h"
#include "platform/last_error.h"
#include "storage/error_codes.h"
#include "storage/fuse/directory_listing.h"
#include "storage/fuse/file_times.h"
#include "storage/fuse/mount_bridge.h"
#include "storage/fuse/mount_path.h"
#include "storage/packed_length.h"
#include "storage/volume_path.h"

namespace {

// Programs on a POSIX system expect no share modes: every open lets every
// other through. (The volume still refuses to delete or move an open file;
// the bridge closes it first.)
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const WCHAR kRoot[] = WIDE("\\");

int LastErrno() { return -ErrnoForError(GetLastError()); }

bool WantsWrite(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

}  // namespace

MountBridge::MountBridge(FilteredVolume& volume, const MountOwnership& ownership, SettleFailures& failures)
    : volume_(volume),
      filter_(volume.Filter()),
      mapping_(ownership),
      failures_(failures),
      backing_(open(volume.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      backingError_(backing_.valid() ? 0 : errno) {
    clock_gettime(CLOCK_REALTIME, &mountTime_);
    WIN32_FIND_DATAW data;
    FilterSearch search(filter_, filter_.FindFirstFileW(volume_.Word(), nullptr, WIDE("\\TMP*"), &data));
    for (bool found = search.IsOpen(); found; found = filter_.FindNextFileW(search.Word(), &data) != FALSE) {
        table_.NoteProgramName(JoinVolumePath(kRoot, data.cFileName));
    }
}

MountBridge::~MountBridge() { CloseAll(); }

MountBridge::FileLock MountBridge::LockFile(const WString& path) {
    FileLock held;
    held.tree = std::shared_lock<FairSharedLock>(tree_);
    held.file = files_.Exclusive(FoldName(path));
    return held;
}

MountBridge::FileLock MountBridge::LockOpenFile(const Entry& entry) {
    // The name can change only under the lock of that name or the whole
    // tree's, so that once its lock is held it stays as it was read; unless
    // an unlink took it meanwhile, which leaves it empty.
    return LockFile(table_.NameOf(entry));
}

void MountBridge::CloseAll() {
    std::lock_guard<FairSharedLock> tree(tree_);
    for (const Entry& entry : table_.TakeAll()) {
        CloseEntry(entry);
    }
}

int MountBridge::CallLocked(const Entry& entry, const std::function<int(DWORD_PTR)>& call) {
    std::lock_guard<std::mutex> io(entry->io);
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
        entry->file.Adopt(handle);
    }
    return call(entry->file.Word());
}

int MountBridge::Call(const Entry& entry, const std::function<int(DWORD_PTR)>& call) {
    {
        std::lock_guard<std::mutex> io(entry->io);
        if (entry->file.IsOpen()) {
            return call(entry->file.Word());
        }
    }
    // Reopening is an open: it takes the name's lock, which comes first.
    const FileLock held = LockOpenFile(entry);
    return CallLocked(entry, call);
}

// Closes the entry's filter handle, so that the filter settles the stored
// file under the name it was opened by, before that name changes.
bool MountBridge::Settle(OpenFile& entry) {
    lengths_.Forget(entry.path);
    table_.Settling(entry.path, true);
    const bool settled = entry.Settle() != FALSE;
    table_.Settling(entry.path, false);
    if (settled) {
        return true;
    }
    const std::string error = ErrorText(GetLastError());
    const WString& path = entry.path;
    failures_.Record(path, ToUtf8(path) + ": changes not stored: " + error + "; " + WhereContentIs(path));
    return false;
}

std::string MountBridge::WhereContentIs(const WString& path) {
    std::string where = filter_.GetFileAttributesW(volume_.Word(), path.c_str()) != INVALID_FILE_ATTRIBUTES
                            ? "the stored file keeps its earlier content"
                            : "the stored file is gone";
    // A close that cannot finish keeps what it has under the filter's
    // temporary names in the root.
    std::string kept;
    WIN32_FIND_DATAW data;
    FilterSearch search(filter_, filter_.FindFirstFileW(volume_.Word(), nullptr, WIDE("\\TMP*"), &data));
    for (bool found = search.IsOpen(); found; found = filter_.FindNextFileW(search.Word(), &data) != FALSE) {
        const WString name = JoinVolumePath(kRoot, data.cFileName);
        if (table_.IsHiddenWorkingCopy(name)) {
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

int MountBridge::CloseEntry(const Entry& entry) {
    if (entry->Written() || entry->pendingAttributes) {
        kernel_.Changed(entry->path);
    }
    Settle(*entry);
    if (entry->pendingAttributes && !entry->path.empty() &&
        !filter_.SetFileAttributesW(volume_.Word(), entry->path.c_str(), *entry->pendingAttributes)) {
        failures_.Record(entry->path, ToUtf8(entry->path) + ": its mode (read-only or not) was not stored: " +
                                          ErrorText(GetLastError()) + "; its content was");
    }
    return 0;
}

int MountBridge::StatusOfOpen(const Entry& entry, struct stat* status) {
    BY_HANDLE_FILE_INFORMATION information{};
    const int result = CallLocked(entry, [&](DWORD_PTR handle) {
        return filter_.GetFileInformationByHandle(handle, &information) ? 0 : LastErrno();
    });
    if (result != 0) {
        return result;
    }
    mapping_.FillOpen(information, entry->pendingAttributes.value_or(information.dwFileAttributes), status);
    return 0;
}

int MountBridge::StatusByName(const WString& path, struct stat* status) {
    if (table_.IsHiddenWorkingCopy(path)) {
        return -ENOENT;
    }
    if (Entry entry = table_.ByName(path)) {
        return StatusOfOpen(entry, status);
    }
    // A search for a plain name finds that one entry. A name holding * or ?
    // would be taken as a pattern and report whichever file matched it: the
    // volume refuses it by name instead.
    if (HasWildcards(path)) {
        if (filter_.GetFileAttributesW(volume_.Word(), path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            return LastErrno();
        }
        return -EINVAL;
    }
    WIN32_FIND_DATAW data{};
    FilterSearch search(filter_, filter_.FindFirstFileW(volume_.Word(), nullptr, path.c_str(), &data));
    if (!search.IsOpen()) {
        return LastErrno();
    }
    FillFound(path, data, status);
    return 0;
}

void MountBridge::FillFound(const WString& path, const WIN32_FIND_DATAW& data, struct stat* status) {
    std::optional<DWORD> unpacked;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        unpacked = lengths_.Of(volume_.Lower(), path, data);
    }
    mapping_.FillStored(data, data.dwFileAttributes, unpacked ? &*unpacked : nullptr, status);
}

int MountBridge::GetAttributes(const char* path, struct stat* status, fuse_file_info* info) {
    std::memset(status, 0, sizeof(*status));
    if (info != nullptr) {
        if (Entry entry = ByHandle(info)) {
            const FileLock held = LockOpenFile(entry);
            return StatusOfOpen(entry, status);
        }
    }
    WString name;
    if (const int refused = MountPathToVolumePath(path, &name); refused != 0) {
        return -refused;
    }
    if (name == kRoot) {
        mapping_.FillRoot(mountTime_, status);
        return 0;
    }
    const FileLock held = LockFile(name);
    const int result = StatusByName(name, status);
    if (result == 0) {
        kernel_.Noted(name, path);
    } else if (result == -ENOENT && kernel_.Drop(name, path)) {
        // Gone through another spelling while the kernel kept this one: it
        // looks the name up again (and an open with O_CREAT creates it).
        return -ESTALE;
    }
    return result;
}

int MountBridge::OpenDirectory(const char* path, fuse_file_info* info) {
    WString directory;
    if (const int refused = MountPathToVolumePath(path, &directory); refused != 0) {
        return -refused;
    }
    info->fh = reinterpret_cast<uint64_t>(new DirectoryListing(
        filter_, volume_.Word(), directory, [this](const DirectoryListing& listing) { return MissingFrom(listing); }));
    return 0;
}

std::vector<WIN32_FIND_DATAW> MountBridge::MissingFrom(const DirectoryListing& listing) {
    std::vector<WIN32_FIND_DATAW> missing;
    for (const WString& path : table_.SettlingIn(listing.Directory())) {
        if (listing.Gave(path.substr(path.rfind('\\') + 1))) {
            continue;
        }
        // Perhaps passed while between its delete and its move: found once
        // its settle has ended.
        const NameLocks::Hold settled = files_.Exclusive(FoldName(path));
        WIN32_FIND_DATAW data;
        FilterSearch search(filter_, filter_.FindFirstFileW(volume_.Word(), nullptr, path.c_str(), &data));
        if (search.IsOpen()) {
            missing.push_back(data);
        }
    }
    return missing;
}

int MountBridge::ReleaseDirectory(fuse_file_info* info) {
    delete reinterpret_cast<DirectoryListing*>(info->fh);
    return 0;
}

int MountBridge::ReadDirectory(const char* path, void* buffer, fuse_fill_dir_t filler, off_t offset,
                               fuse_file_info* info, bool plus) {
    auto* listing = reinterpret_cast<DirectoryListing*>(info->fh);
    std::lock_guard<std::mutex> listed(listing->lock);
    std::shared_lock<FairSharedLock> tree(tree_);
    // "." and ".." are at 1 and 2, the search's names from 3 on.
    constexpr off_t kDots = 2;
    const auto none = static_cast<fuse_fill_dir_flags>(0);
    if ((offset < 1 && filler(buffer, ".", nullptr, 1, none) != 0) ||
        (offset < 2 && filler(buffer, "..", nullptr, 2, none) != 0)) {
        return 0;
    }
    if (const DWORD error = listing->Seek(offset > kDots ? offset - kDots : 0); error != 0) {
        return -ErrnoForError(error);
    }
    WIN32_FIND_DATAW data;
    off_t position = 0;
    while (listing->Next(&data, &position)) {
        const WString name(data.cFileName);
        const WString entryPath = JoinVolumePath(listing->Directory(), name);
        if (name == WIDE(".") || name == WIDE("..") || table_.IsHiddenWorkingCopy(entryPath)) {
            continue;
        }
        const std::string spelling = ToUtf8(name);
        struct stat status{};
        fuse_fill_dir_flags filled = none;
        // The whole status with each name, so that `ls -l` costs no look-up
        // per file; but not of a file some call is working on (its header
        // may be changing, or the filter probing it alone): the kernel looks
        // that one up, and the look-up waits for the call.
        const NameLocks::Hold file = plus ? files_.TryExclusive(FoldName(entryPath)) : NameLocks::Hold();
        if (file.Held()) {
            FillFound(entryPath, data, &status);
            kernel_.Noted(entryPath, JoinMountPath(path, spelling));
            filled = FUSE_FILL_DIR_PLUS;
        } else {
            mapping_.FillKind(data.dwFileAttributes, &status);
        }
        if (filler(buffer, spelling.c_str(), &status, position + kDots, filled) != 0) {
            // The kernel's buffer is full: this name starts the next request.
            listing->Unread();
            break;
        }
    }
    return 0;
}

int MountBridge::MakeDirectory(const char* path) {
    WString name;
    if (const int refused = MountPathToVolumePath(path, &name); refused != 0) {
        return -refused;
    }
    const FileLock held = LockFile(name);
    if (!filter_.CreateDirectoryW(volume_.Word(), name.c_str(), nullptr)) {
        return LastErrno();
    }
    table_.NoteProgramName(name);
    kernel_.Noted(name, path);
    return 0;
}

int MountBridge::RemoveDirectory(const char* path) {
    WString name;
    if (const int refused = MountPathToVolumePath(path, &name); refused != 0) {
        return -refused;
    }
    std::lock_guard<FairSharedLock> tree(tree_);
    if (!filter_.RemoveDirectoryW(volume_.Word(), name.c_str())) {
        return LastErrno();
    }
    kernel_.Changed(name, path);
    return 0;
}

int MountBridge::Unlink(const char* path) {
    WString name;
    if (const int refused = MountPathToVolumePath(path, &name); refused != 0) {
        return -refused;
    }
    const FileLock held = LockFile(name);
    // Settled first, since the volume deletes no open file, and so that a
    // later close cannot put the file back under a name that a new file may
    // hold by then.
    Entry entry = table_.ByName(name);
    if (entry) {
        Settle(*entry);
    }
    if (!filter_.DeleteFileW(volume_.Word(), name.c_str())) {
        // Still there (read-only, say): its descriptors keep working.
        return LastErrno();
    }
    // Gone: descriptors still open on it fail from now on.
    kernel_.Changed(name, path);
    table_.Detach(name);
    lengths_.Forget(name);
    table_.ForgetProgramName(name);
    return 0;
}

int MountBridge::Rename(const char* from, const char* to, unsigned int flags) {
    if ((flags & RENAME_EXCHANGE) != 0) {
        return -EINVAL;
    }
    WString source;
    WString target;
    if (const int refused = MountPathToVolumePath(from, &source); refused != 0) {
        return -refused;
    }
    if (const int refused = MountPathToVolumePath(to, &target); refused != 0) {
        return -refused;
    }
    // Names move beneath the source and the target: the whole tree waits.
    std::lock_guard<FairSharedLock> tree(tree_);
    const DWORD sourceAttributes = filter_.GetFileAttributesW(volume_.Word(), source.c_str());
    if (sourceAttributes == INVALID_FILE_ATTRIBUTES) {
        return LastErrno();
    }
    if (source == target) {
        return 0;
    }
    // Two spellings of one name are one file on the volume: a case-only
    // rename is a move of that file, and never deletes the "existing" target.
    const bool sameFile = FoldName(source) == FoldName(target);
    const DWORD targetAttributes =
        sameFile ? INVALID_FILE_ATTRIBUTES : filter_.GetFileAttributesW(volume_.Word(), target.c_str());
    const bool sourceIsDirectory = (sourceAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (targetAttributes != INVALID_FILE_ATTRIBUTES) {
        const bool targetIsDirectory = (targetAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if ((flags & RENAME_NOREPLACE) != 0) {
            return -EEXIST;
        }
        if (sourceIsDirectory && !targetIsDirectory) {
            return -ENOTDIR;
        }
        if (!sourceIsDirectory && targetIsDirectory) {
            return -EISDIR;
        }
        SettleUnder(source);
        SettleUnder(target);
        if (!sourceIsDirectory) {
            // One step: the target is never gone without the source in its place.
            if (!filter_.DeleteAndRenameFileW(volume_.Word(), target.c_str(), source.c_str())) {
                return LastErrno();
            }
            table_.Detach(target);
            return Renamed(source, from, target, to);
        }
        // The volume replaces no directory: an empty one goes first, and a
        // full one is refused before anything moved.
        if (!filter_.RemoveDirectoryW(volume_.Word(), target.c_str())) {
            return LastErrno();
        }
        table_.Detach(target);
    } else {
        SettleUnder(source);
    }
    if (!filter_.MoveFileW(volume_.Word(), source.c_str(), target.c_str())) {
        return LastErrno();
    }
    return Renamed(source, from, target, to);
}

int MountBridge::Renamed(const WString& source, const char* from, const WString& target, const char* to) {
    // The kernel moves its entry from `from` to `to` itself.
    kernel_.Changed(source, from);
    kernel_.Changed(target, to);
    kernel_.Noted(target, to);
    lengths_.Forget(source);
    lengths_.Forget(target);
    table_.ForgetProgramName(source);
    table_.NoteProgramName(target);
    // Open files under the old name follow it, and reopen there at their next use.
    table_.Move(source, target);
    return 0;
}

int MountBridge::Target(const char* path, const fuse_file_info* info, Entry* entry, WString* name, FileLock* held) {
    *entry = info != nullptr ? ByHandle(info) : nullptr;
    if (*entry) {
        *held = LockOpenFile(*entry);
        *name = (*entry)->path;
        return 0;
    }
    if (const int refused = MountPathToVolumePath(path, name); refused != 0) {
        return refused;
    }
    *held = LockFile(*name);
    *entry = table_.ByName(*name);
    return 0;
}

int MountBridge::NoteChange(const char* path, const std::function<int(WString*)>& change) {
    WString changed;
    const int result = change(&changed);
    if (result == 0) {
        kernel_.Changed(changed, path != nullptr ? path : "");
    }
    return result;
}

int MountBridge::ChangeMode(const char* path, mode_t mode, fuse_file_info* info) {
    return NoteChange(path, [&](WString* changed) { return ChangeModeOf(path, mode, info, changed); });
}

int MountBridge::ChangeModeOf(const char* path, mode_t mode, fuse_file_info* info, WString* changed) {
    // Owner, group and every mode bit but the owner's write bit are accepted
    // and dropped, as on FAT.
    const bool readOnly = StatMapping::IsReadOnlyMode(mode);
    FileLock held;
    Entry entry;
    WString name;
    if (const int refused = Target(path, info, &entry, &name, &held); refused != 0) {
        return -refused;
    }
    *changed = name;
    const DWORD attributes = filter_.GetFileAttributesW(volume_.Word(), name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return LastErrno();
    }
    if (entry) {
        entry->pendingAttributes = StatMapping::WithReadOnly(entry->pendingAttributes.value_or(attributes), readOnly);
        return 0;
    }
    return filter_.SetFileAttributesW(volume_.Word(), name.c_str(), StatMapping::WithReadOnly(attributes, readOnly)) ? 0
                                                                                                         : LastErrno();
}

int MountBridge::Truncate(const char* path, off_t size, fuse_file_info* info) {
    return NoteChange(path, [&](WString* changed) { return TruncateOf(path, size, info, changed); });
}

int MountBridge::TruncateOf(const char* path, off_t size, fuse_file_info* info, WString* changed) {
    if (size < 0) {
        return -EINVAL;
    }
    auto setEnd = [&](DWORD_PTR handle) {
        LONG high = static_cast<LONG>(static_cast<ULONGLONG>(size) >> 32);
        SetLastError(NO_ERROR);
        if (filter_.SetFilePointer(handle, static_cast<LONG>(size), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
            GetLastError() != NO_ERROR) {
            return LastErrno();
        }
        return filter_.SetEndOfFile(handle) ? 0 : LastErrno();
    };
    // The look-up under the name's lock too: an open between it and the
    // lock would make a second handle, and one of the two would lose.
    FileLock held;
    Entry entry;
    WString name;
    if (const int refused = Target(path, info, &entry, &name, &held); refused != 0) {
        return -refused;
    }
    *changed = name;
    if (entry) {
        return CallLocked(entry, [&](DWORD_PTR handle) {
            entry->written = true;
            return setEnd(handle);
        });
    }
    FilterFile file(filter_, filter_.CreateFileW(volume_.Word(), nullptr, name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                 kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) {
        return LastErrno();
    }
    const int result = setEnd(file.Word());
    lengths_.Forget(name);
    if (!file.Close() && result == 0) {
        return LastErrno();
    }
    return result;
}

int MountBridge::SetTimes(const char* path, const timespec times[2], fuse_file_info* info) {
    return NoteChange(path, [&](WString* changed) { return SetTimesOf(path, times, info, changed); });
}

int MountBridge::SetTimesOf(const char* path, const timespec times[2], fuse_file_info* info, WString* changed) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    auto pick = [&](const timespec& time) { return time.tv_nsec == UTIME_NOW ? now : time; };
    const FILETIME access = ToFiletime(pick(times[0]));
    const FILETIME write = ToFiletime(pick(times[1]));
    const FILETIME* accessTime = times[0].tv_nsec == UTIME_OMIT ? nullptr : &access;
    const FILETIME* writeTime = times[1].tv_nsec == UTIME_OMIT ? nullptr : &write;
    // A packed file's times live in the working copy until a close packs it
    // again; the filter packs only a changed handle, so a flush marks it.
    auto setTimes = [&](DWORD_PTR handle, bool packed) {
        if (!filter_.SetFileTime(handle, nullptr, accessTime, writeTime)) {
            return LastErrno();
        }
        return !packed || filter_.FlushFileBuffers(handle) ? 0 : LastErrno();
    };

    FileLock held;
    Entry entry;
    WString name;
    if (const int refused = Target(path, info, &entry, &name, &held); refused != 0) {
        return -refused;
    }
    *changed = name;
    DWORD unpacked = 0;
    const bool packed = !name.empty() && ReadUnpackedLength(volume_.Lower(), name.c_str(), &unpacked);
    // A file open for reading only (it is read-only) gets its times through
    // a handle of this call's own, as a closed one does.
    if (entry && entry->writable) {
        return CallLocked(entry, [&](DWORD_PTR handle) {
            entry->written = entry->written || packed;
            return setTimes(handle, packed);
        });
    }
    const DWORD attributes = filter_.GetFileAttributesW(volume_.Word(), name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return LastErrno();
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // Directory times are not kept through the filter; accepted and dropped.
        return 0;
    }
    // Times change on a read-only file too: the attribute is lifted for the call.
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) {
        filter_.SetFileAttributesW(volume_.Word(), name.c_str(), StatMapping::WithReadOnly(attributes, false));
    }
    int result = 0;
    lengths_.Forget(name);
    {
        FilterFile file(filter_, filter_.CreateFileW(volume_.Word(), nullptr, name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                     kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        result = file.IsOpen() ? setTimes(file.Word(), packed) : LastErrno();
        if (file.IsOpen() && !file.Close() && result == 0) {
            result = LastErrno();
        }
    }
    if (readOnly) {
        filter_.SetFileAttributesW(volume_.Word(), name.c_str(), attributes);
    }
    return result;
}

WString MountBridge::StoredSpelling(const WString& path) {
    // A name holding * or ? would be searched for as a pattern.
    if (HasWildcards(path)) {
        return path;
    }
    WIN32_FIND_DATAW data;
    FilterSearch search(filter_, filter_.FindFirstFileW(volume_.Word(), nullptr, path.c_str(), &data));
    const size_t leaf = path.rfind('\\') + 1;
    if (!search.IsOpen() || path.compare(leaf, WString::npos, data.cFileName) == 0) {
        return path;
    }
    return path.substr(0, leaf) + data.cFileName;
}

int MountBridge::OpenEntry(const WString& path, int flags, DWORD creation, fuse_file_info* info, bool* existed) {
    if (table_.IsHiddenWorkingCopy(path)) {
        return -ENOENT;
    }
    Entry entry = table_.ByName(path);
    *existed = entry != nullptr;
    if (entry) {
        if (WantsWrite(flags) && !entry->writable) {
            return -EACCES;
        }
        if (creation == CREATE_NEW) {
            return -EEXIST;
        }
        info->fh = table_.AddDescriptor(entry);
    } else {
        // The filter stores a changed file under the name it was opened by:
        // opened by the spelling it is stored under, it keeps that spelling
        // whichever one the program used, as on FAT.
        const WString stored = creation == CREATE_NEW ? path : StoredSpelling(path);
        // Opened for writing whenever the file allows it, so that one handle
        // serves every later open of the name.
        HANDLE handle = filter_.CreateFileW(volume_.Word(), nullptr, stored.c_str(), GENERIC_READ | GENERIC_WRITE,
                                            kShareAll, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
        bool writable = handle != INVALID_HANDLE_VALUE;
        if (!writable && GetLastError() == ERROR_ACCESS_DENIED && !WantsWrite(flags)) {
            handle = filter_.CreateFileW(volume_.Word(), nullptr, stored.c_str(), GENERIC_READ, kShareAll, nullptr,
                                         creation, FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        if (handle == INVALID_HANDLE_VALUE) {
            return LastErrno();
        }
        // As CreateFile says of an open that may create.
        *existed = creation == OPEN_EXISTING || GetLastError() == ERROR_ALREADY_EXISTS;
        entry = std::make_shared<OpenFile>(filter_, handle, stored, writable);
        info->fh = table_.Add(entry);
    }
    if ((flags & O_TRUNC) != 0) {
        // Emptied by a write-type call, never by the open's disposition: a
        // packed file's working copy emptied without a change is not stored.
        return CallLocked(entry, [&](DWORD_PTR handle) {
            entry->written = true;
            filter_.SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
            return filter_.SetEndOfFile(handle) ? 0 : LastErrno();
        });
    }
    return 0;
}

int MountBridge::Open(const char* path, fuse_file_info* info) {
    WString name;
    if (const int refused = MountPathToVolumePath(path, &name); refused != 0) {
        return -refused;
    }
    const FileLock held = LockFile(name);
    bool existed = false;
    const int result = OpenEntry(name, info->flags, OPEN_EXISTING, info, &existed);
    if (result == 0 && (info->flags & O_TRUNC) != 0) {
        kernel_.Changed(name, path);
    }
    // The kernel opens only names it found; one gone since (in another
    // spelling, while the kernel kept this one) makes the kernel look the
    // name up again and, for O_CREAT, create it.
    return result == -ENOENT ? -ESTALE : result;
}

int MountBridge::Create(const char* path, mode_t mode, fuse_file_info* info) {
    WString name;
    if (const int refused = MountPathToVolumePath(path, &name); refused != 0) {
        return -refused;
    }
    const FileLock held = LockFile(name);
    if (table_.IsHiddenWorkingCopy(name)) {
        // The filter's working copy holds the name; a program's file may not.
        if (filter_.GetFileAttributesW(volume_.Word(), name.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return -EEXIST;
        }
        table_.NoteProgramName(name);
    }
    bool existed = false;
    const int result =
        OpenEntry(name, info->flags, (info->flags & O_EXCL) != 0 ? CREATE_NEW : OPEN_ALWAYS, info, &existed);
    if (result != 0) {
        return result;
    }
    kernel_.Noted(name, path);
    if (existed && (info->flags & O_TRUNC) != 0) {
        kernel_.Changed(name, path);
    }
    if (!existed && (mode & S_IWUSR) == 0) {
        // A file created read-only is written through this descriptor first.
        Entry entry = ByHandle(info);
        entry->pendingAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
    }
    return 0;
}

int MountBridge::Read(char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    Entry entry = ByHandle(info);
    if (!entry) {
        return -EBADF;
    }
    return Call(entry, [&](DWORD_PTR handle) {
        DWORD done = 0;
        if (!filter_.ReadFileWithSeek(handle, buffer, static_cast<DWORD>(size), &done, nullptr,
                                      static_cast<DWORD>(offset), static_cast<DWORD>(static_cast<ULONGLONG>(offset) >> 32))) {
            return LastErrno();
        }
        return static_cast<int>(done);
    });
}

int MountBridge::Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    Entry entry = ByHandle(info);
    if (!entry) {
        return -EBADF;
    }
    // The kernel grows the size of the spelling written through; others it
    // holds are taken back. (The name is read under the table's lock: a
    // rename or an unlink may change it meanwhile.)
    kernel_.Changed(table_.NameOf(entry), path != nullptr ? path : "");
    return Call(entry, [&](DWORD_PTR handle) {
        entry->written = true;
        DWORD done = 0;
        if (!filter_.WriteFileWithSeek(handle, buffer, static_cast<DWORD>(size), &done, nullptr,
                                       static_cast<DWORD>(offset), static_cast<DWORD>(static_cast<ULONGLONG>(offset) >> 32))) {
            return LastErrno();
        }
        return static_cast<int>(done);
    });
}

int MountBridge::Sync(fuse_file_info* info) {
    Entry entry = ByHandle(info);
    if (!entry) {
        return -EBADF;
    }
    const FileLock held = LockOpenFile(entry);
    // Written data is on the volume for good only once the filter has packed
    // the file and moved it into place, as at a close: the file is settled
    // here, and reopened at its next use.
    bool stored = !entry->Written() || Settle(*entry);
    // So is a failed settle of the name after an earlier close(2).
    if (failures_.Take(entry->path)) {
        stored = false;
    }
    // The stored file's move into place, and what earlier closes stored, last
    // only once the backing's directories are written too.
    return stored ? FlushBacking() : -EIO;
}

int MountBridge::FlushBacking() {
    if (!backing_.valid()) {
        return -backingError_;
    }
    return syncfs(backing_.get()) == 0 ? 0 : -errno;
}

int MountBridge::Release(fuse_file_info* info) {
    Entry entry = ByHandle(info);
    if (!entry) {
        return -EBADF;
    }
    // A release is not waited for by close(2): the packing of the file runs
    // here, on the thread serving the release, while the program goes on.
    // An open of the same name waits for it on the name's lock.
    const FileLock held = LockOpenFile(entry);
    Entry last;
    if (!table_.Release(info->fh, &last)) {
        return -EBADF;
    }
    return last ? CloseEntry(last) : 0;
}

void MountBridge::CacheInKernel(fuse* mount) { kernel_.Start(mount); }

void MountBridge::StopCachingInKernel() { kernel_.Stop(); }

void MountBridge::TakeBackFromKernel() { kernel_.TakeBack(); }

int MountBridge::FileSystemStatus(struct statvfs* status) {
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    if (!filter_.GetDiskFreeSpaceW(volume_.Word(), kRoot, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                                   &totalClusters)) {
        return LastErrno();
    }
    FillVolumeStatus(sectorsPerCluster, bytesPerSector, freeClusters, totalClusters, status);
    return 0;
}
