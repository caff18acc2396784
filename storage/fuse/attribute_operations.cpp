// Attributes: getattr, chmod, truncate, utimens and statfs. FAT keeps a
// file's size, its times and one permission, the read-only attribute.
#include <cerrno>
#include <cstring>

#include "lower/fat_rules/name_matching.h"
#include "lower/fat_rules/volume_name.h"
#include "storage/fuse/bridge_calls.h"
#include "storage/fuse/file_times.h"
#include "storage/fuse/mount_bridge.h"
#include "storage/packed_length.h"

int MountBridge::GetAttributes(const char* path, struct stat* status, fuse_file_info* info) {
    std::memset(status, 0, sizeof(*status));
    if (info == nullptr && path != nullptr && std::strcmp(path, "/") == 0) {
        mapping_.FillRoot(mountTime_, status);
        return 0;
    }
    return OnTarget(path, info, Scope::kFileRead, [&](const Name& name, const Entry& entry) {
        if (entry) {
            return StatusOfOpen(entry, status);
        }
        const int result = StatusByName(name.path, status);
        if (result == 0) {
            kernel_.Noted(name.path, name.spelling);
        } else if (result == -ENOENT && kernel_.Drop(name.path, name.spelling)) {
            // Gone, by other means than this mount, while the kernel kept
            // this spelling: it looks the name up again (and an open with
            // O_CREAT creates it).
            return -ESTALE;
        }
        return result;
    });
}

int MountBridge::NoteChanged(int result, const Name& name) {
    if (result == 0) {
        kernel_.Changed(name.path, name.spelling);
    }
    return result;
}

int MountBridge::StatusOfOpen(const Entry& entry, struct stat* status) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (const std::optional<BY_HANDLE_FILE_INFORMATION> held = entry->ImageInformation()) {
        information = *held;
    } else if (const int result = CallLocked(entry, [&](DWORD_PTR handle) {
                   return filter_.GetFileInformationByHandle(handle, &information) ? 0 : LastErrno();
               });
               result != 0) {
        return result;
    }
    mapping_.FillOpen(information, entry->pendingAttributes.value_or(information.dwFileAttributes), entry->path.c_str(),
                      status);
    return 0;
}

int MountBridge::StatusByName(const WString& path, struct stat* status) {
    if (hidden_.IsHidden(path)) {
        return -ENOENT;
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
    if (!FindStored(path, &data)) {
        return LastErrno();
    }
    FillFound(path, data, status);
    return 0;
}

std::optional<DWORD> MountBridge::FillFound(const WString& path, const WIN32_FIND_DATAW& data, struct stat* status) {
    std::optional<DWORD> unpacked;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        unpacked = lengths_.Of(volume_.Lower(), path, data);
    }
    mapping_.FillStored(data, data.dwFileAttributes, unpacked ? &*unpacked : nullptr, status);
    return unpacked;
}

int MountBridge::ChangeMode(const char* path, mode_t mode, fuse_file_info* info) {
    // Owner, group and every mode bit but the owner's write bit are accepted
    // and dropped, as on FAT.
    const bool readOnly = StatMapping::IsReadOnlyMode(mode);
    return OnTarget(path, info, Scope::kFile, [&](const Name& name, const Entry& entry) {
        if (entry && entry->writable && !entry->pendingAttributes && !readOnly) {
            // Opened for writing, so not read-only, and left so: nothing to
            // change (cp sets the mode of every file it makes).
            return NoteChanged(0, name);
        }
        const DWORD attributes = filter_.GetFileAttributesW(volume_.Word(), name.path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return LastErrno();
        }
        if (entry) {
            entry->pendingAttributes =
                StatMapping::WithReadOnly(entry->pendingAttributes.value_or(attributes), readOnly);
            return NoteChanged(0, name);
        }
        const DWORD changed = StatMapping::WithReadOnly(attributes, readOnly);
        return NoteChanged(filter_.SetFileAttributesW(volume_.Word(), name.path.c_str(), changed) ? 0 : LastErrno(),
                           name);
    });
}

int MountBridge::Truncate(const char* path, off_t size, fuse_file_info* info) {
    if (size < 0) {
        return -EINVAL;
    }
    auto setEnd = [&](DWORD_PTR handle) {
        LONG high = static_cast<LONG>(HighWord(size));
        SetLastError(NO_ERROR);
        if (filter_.SetFilePointer(handle, static_cast<LONG>(LowWord(size)), &high, FILE_BEGIN) ==
                INVALID_SET_FILE_POINTER &&
            GetLastError() != NO_ERROR) {
            return LastErrno();
        }
        return filter_.SetEndOfFile(handle) ? 0 : LastErrno();
    };
    return OnTarget(path, info, Scope::kFile, [&](const Name& name, const Entry& entry) {
        if (entry) {
            return NoteChanged(CallLocked(entry,
                                          [&](DWORD_PTR handle) {
                                              entry->written = true;
                                              return setEnd(handle);
                                          }),
                               name);
        }
        FilterFile file(filter_, filter_.CreateFileW(volume_.Word(), nullptr, name.path.c_str(),
                                                     GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.IsOpen()) {
            return LastErrno();
        }
        int result = setEnd(file.Word());
        lengths_.Forget(name.path);
        if (!file.Close() && result == 0) {
            result = LastErrno();
        }
        return NoteChanged(result, name);
    });
}

int MountBridge::SetTimes(const char* path, const timespec times[2], fuse_file_info* info) {
    return OnTarget(path, info, Scope::kFile,
                    [&](const Name& name, const Entry& entry) { return NoteChanged(SetTimesOf(name, entry, times), name); });
}

int MountBridge::SetTimesOf(const Name& name, const Entry& entry, const timespec times[2]) {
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

    const WString& path = name.path;
    DWORD unpacked = 0;
    const bool packed = !path.empty() && ReadUnpackedLength(volume_.Lower(), path.c_str(), &unpacked);
    // A file open for reading only (it is read-only) gets its times through
    // a handle of this call's own, as a closed one does.
    if (entry && entry->writable) {
        return CallLocked(entry, [&](DWORD_PTR handle) {
            entry->written = entry->written || packed;
            return setTimes(handle, packed);
        });
    }
    const DWORD attributes = filter_.GetFileAttributesW(volume_.Word(), path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return LastErrno();
    }
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Times change on a read-only file too: the attribute is lifted for the call.
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) {
        filter_.SetFileAttributesW(volume_.Word(), path.c_str(), StatMapping::WithReadOnly(attributes, false));
    }
    int result = 0;
    lengths_.Forget(path);
    {
        // A directory is opened as itself, for its times only.
        const DWORD access = directory ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
        const DWORD flags = directory ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL;
        FilterFile file(filter_, filter_.CreateFileW(volume_.Word(), nullptr, path.c_str(), access, kShareAll, nullptr,
                                                     OPEN_EXISTING, flags, nullptr));
        result = file.IsOpen() ? setTimes(file.Word(), packed) : LastErrno();
        if (file.IsOpen() && !file.Close() && result == 0) {
            result = LastErrno();
        }
    }
    if (readOnly) {
        filter_.SetFileAttributesW(volume_.Word(), path.c_str(), attributes);
    }
    return result;
}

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
