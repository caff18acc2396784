// Files: open, create, read, write, fsync, release. However many
// descriptors the programs open on one name, the bridge holds one filter
// handle for it (see OpenFile).
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "storage/fuse/bridge_calls.h"
#include "storage/fuse/mount_bridge.h"
#include "storage/volume_path.h"

WString MountBridge::StoredSpelling(const WString& path) {
    WIN32_FIND_DATAW data;
    if (!FindStored(path, &data) || LeafOfVolumePath(path) == data.cFileName) {
        return path;
    }
    return JoinVolumePath(ParentOfVolumePath(path), data.cFileName);
}

MountBridge::Entry MountBridge::OpenStored(const WString& stored, DWORD creation, bool readingWillDo) {
    // Opened for writing whenever the file allows it, so that one handle
    // serves every later open of the name.
    bool writable = true;
    HANDLE handle = filter_.CreateFileW(volume_.Word(), nullptr, stored.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        kShareAll, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED && readingWillDo) {
        writable = false;
        handle = filter_.CreateFileW(volume_.Word(), nullptr, stored.c_str(), GENERIC_READ, kShareAll, nullptr,
                                     creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    // Nothing below sets the last error: the open's stays for the caller.
    return std::make_shared<OpenFile>(filter_, handle, stored, writable);
}

MountBridge::Entry MountBridge::OpenImage(const WString& path, size_t room) {
    // Tried only for a file a look-up or a listing found packed and small
    // (a plain file would be opened twice), by the spelling found, which a
    // change through this open file keeps, as StoredSpelling's.
    const std::optional<WString> stored = lengths_.PackedWithin(path, PackedImages::kLargest);
    if (!stored) {
        return nullptr;
    }
    std::unique_ptr<PackedImage> image = images_.Read(volume_.Lower(), *stored, room);
    return image ? std::make_shared<OpenFile>(filter_, std::move(image), *stored) : nullptr;
}

int MountBridge::OpenEntry(const WString& path, int flags, DWORD creation, fuse_file_info* info, bool* existed) {
    if (hidden_.IsHidden(path)) {
        return -ENOENT;
    }
    Entry entry = table_.ByName(path);
    const bool alreadyOpen = entry != nullptr;
    if (alreadyOpen) {
        if (WantsWrite(flags) && !entry->writable) {
            return -EACCES;
        }
        if (creation == CREATE_NEW) {
            return -EEXIST;
        }
        *existed = true;
    } else if (creation == OPEN_EXISTING && !WantsWrite(flags) && (flags & O_TRUNC) == 0 &&
               ((entry = ahead_.Take(path)) != nullptr || (entry = OpenImage(path, PackedImages::kHeld)) != nullptr)) {
        // Read from an image, made ahead or now.
        *existed = true;
    } else {
        // The filter stores a changed file under the name it was opened by:
        // opened by the spelling it is stored under, it keeps that spelling
        // whichever one the program used, as on FAT.
        const WString stored = creation == CREATE_NEW ? path : StoredSpelling(path);
        entry = OpenStored(stored, creation, !WantsWrite(flags));
        if (!entry) {
            return LastErrno();
        }
        // As CreateFile says of an open that may create.
        *existed = creation == OPEN_EXISTING || GetLastError() == ERROR_ALREADY_EXISTS;
    }
    if ((flags & O_TRUNC) != 0) {
        // Emptied by a write-type call, never by the open's disposition: a
        // packed file's working copy emptied without a change is not stored.
        const int emptied = CallLocked(entry, [&](DWORD_PTR handle) {
            entry->written = true;
            filter_.SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
            return filter_.SetEndOfFile(handle) ? 0 : LastErrno();
        });
        if (emptied != 0) {
            // Nothing is registered yet; a new entry's handle closes with it.
            return emptied;
        }
    }
    info->fh = alreadyOpen ? table_.AddDescriptor(entry) : table_.Add(entry);
    return 0;
}

int MountBridge::Open(const char* path, fuse_file_info* info) {
    // An open that may change the file drops what was opened ahead of it.
    const bool reading = !WantsWrite(info->flags) && (info->flags & O_TRUNC) == 0;
    return OnName(path, reading ? Scope::kFileRead : Scope::kFile, [&](const Name& name) {
        bool existed = false;
        const int result = OpenEntry(name.path, info->flags, OPEN_EXISTING, info, &existed);
        if (result == 0 && (info->flags & O_ACCMODE) == O_RDONLY) {
            ahead_.Opened(name.path);
        }
        if (result == 0 && (info->flags & O_TRUNC) != 0) {
            kernel_.Changed(name.path, name.spelling);
        }
        // The kernel opens only names it found; one gone since (by other
        // means, while the kernel kept this spelling) makes the kernel look
        // the name up again and, for O_CREAT, create it.
        return result == -ENOENT ? -ESTALE : result;
    });
}

int MountBridge::Create(const char* path, mode_t mode, fuse_file_info* info) {
    return OnName(path, Scope::kFile, [&](const Name& name) {
        if (hidden_.IsHidden(name.path)) {
            // The filter's working copy holds the name; a program's file may not.
            if (filter_.GetFileAttributesW(volume_.Word(), name.path.c_str()) != INVALID_FILE_ATTRIBUTES) {
                return -EEXIST;
            }
            hidden_.NoteProgramName(name.path);
        }
        bool existed = false;
        const DWORD creation = (info->flags & O_EXCL) != 0 ? CREATE_NEW : OPEN_ALWAYS;
        if (const int result = OpenEntry(name.path, info->flags, creation, info, &existed); result != 0) {
            return result;
        }
        kernel_.Noted(name.path, name.spelling);
        if (existed && (info->flags & O_TRUNC) != 0) {
            kernel_.Changed(name.path, name.spelling);
        }
        if (!existed && (mode & S_IWUSR) == 0) {
            // A file created read-only is written through this descriptor first.
            ByHandle(info)->pendingAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
        }
        return 0;
    });
}

int MountBridge::Read(char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    return OnDescriptor(info, Scope::kNothing, [&](const Entry& entry) {
        if (const std::optional<int> done = entry->ReadImage(buffer, size, offset)) {
            return *done;
        }
        return Call(entry, [&](DWORD_PTR handle) {
            DWORD done = 0;
            const BOOL read = filter_.ReadFileWithSeek(handle, buffer, static_cast<DWORD>(size), &done, nullptr,
                                                       LowWord(offset), HighWord(offset));
            return read ? static_cast<int>(done) : LastErrno();
        });
    });
}

int MountBridge::Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    return OnDescriptor(info, Scope::kNothing, [&](const Entry& entry) {
        // The kernel grows the size of the spelling written through; others
        // it holds are invalidated. (The name is read under the table's lock:
        // a rename or an unlink may change it meanwhile.)
        kernel_.Changed(table_.NameOf(entry), path != nullptr ? path : "");
        return Call(entry, [&](DWORD_PTR handle) {
            entry->written = true;
            DWORD done = 0;
            const BOOL written = filter_.WriteFileWithSeek(handle, buffer, static_cast<DWORD>(size), &done, nullptr,
                                                           LowWord(offset), HighWord(offset));
            return written ? static_cast<int>(done) : LastErrno();
        });
    });
}

int MountBridge::Sync(fuse_file_info* info) {
    return OnDescriptor(info, Scope::kFile, [&](const Entry& entry) {
        // Written data is on the volume for good only once the filter has
        // packed the file and moved it into place, as at a close: the file
        // is settled here, and reopened at its next use.
        bool stored = !entry->Written() || Settle(*entry);
        // So is a failed settle of the name after an earlier close(2).
        if (failures_.Take(entry->path)) {
            stored = false;
        }
        // The stored file's move into place, and what earlier closes stored,
        // last only once the backing's directories are written too.
        return stored ? FlushBacking() : -EIO;
    });
}

int MountBridge::FlushBacking() {
    if (!backing_.valid()) {
        return -backingError_;
    }
    return syncfs(backing_.get()) == 0 ? 0 : -errno;
}

int MountBridge::Release(fuse_file_info* info) {
    // A release is not waited for by close(2): the packing of the file runs
    // here, on the thread serving the release, while the program goes on,
    // and yields the cores to the program's next requests.
    // An open of the same name waits for it on the name's lock.
    return OnDescriptor(info, Scope::kFile, [&](const Entry&) {
        Entry last;
        if (!table_.Release(info->fh, &last)) {
            return -EBADF;
        }
        if (last) {
            // Only a settle that packs yields: an unchanged file's is short.
            std::optional<SettlePriority::Yielding> yielding;
            if (last->Written()) {
                yielding.emplace(priority_);
            }
            CloseEntry(last);
        }
        return 0;
    });
}
