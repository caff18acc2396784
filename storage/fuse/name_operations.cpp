// Names: mkdir, rmdir, unlink and rename. A name removed through the mount
// is absent to every later look-up, in every spelling.
#include <cerrno>

#include "lower/fat_rules/name_matching.h"
#include "storage/fuse/bridge_calls.h"
#include "storage/fuse/mount_bridge.h"

int MountBridge::MakeDirectory(const char* path) {
    return OnName(path, Scope::kFile, [&](const Name& name) {
        if (!filter_.CreateDirectoryW(volume_.Word(), name.path.c_str(), nullptr)) {
            return LastErrno();
        }
        hidden_.NoteProgramName(name.path);
        kernel_.Noted(name.path, name.spelling);
        return 0;
    });
}

int MountBridge::RemoveDirectory(const char* path) {
    return OnName(path, Scope::kTree, [&](const Name& name) {
        if (!filter_.RemoveDirectoryW(volume_.Word(), name.path.c_str())) {
            return LastErrno();
        }
        kernel_.Removed(name.path, name.spelling);
        hidden_.ForgetProgramName(name.path);
        return 0;
    });
}

int MountBridge::Unlink(const char* path) {
    return OnName(path, Scope::kFile, [&](const Name& name) {
        // Settled first, since the volume deletes no open file, and so that a
        // later close cannot put the file back under a name that a new file
        // may hold by then. (FUSE renames a file still open out of the way
        // instead of unlinking it; this is for a call that comes anyway.)
        if (Entry entry = table_.ByName(name.path)) {
            Settle(*entry);
        }
        if (!filter_.DeleteFileW(volume_.Word(), name.path.c_str())) {
            // Still there (read-only, say): its descriptors keep working.
            return LastErrno();
        }
        kernel_.Removed(name.path, name.spelling);
        table_.Detach(name.path);
        lengths_.Forget(name.path);
        hidden_.ForgetProgramName(name.path);
        return 0;
    });
}

int MountBridge::Rename(const char* from, const char* to, unsigned int flags) {
    if ((flags & RENAME_EXCHANGE) != 0) {
        return -EINVAL;
    }
    // Names move beneath the source and the target: the whole tree waits.
    return OnNames(from, to, [&](const Name& source, const Name& target) {
        const DWORD sourceAttributes = filter_.GetFileAttributesW(volume_.Word(), source.path.c_str());
        if (sourceAttributes == INVALID_FILE_ATTRIBUTES) {
            return LastErrno();
        }
        if (source.path == target.path) {
            return 0;
        }
        // Two spellings of one name are one file on the volume: a case-only
        // rename is a move of that file, and never deletes the "existing" target.
        const bool sameFile = FoldName(source.path) == FoldName(target.path);
        const DWORD targetAttributes =
            sameFile ? INVALID_FILE_ATTRIBUTES : filter_.GetFileAttributesW(volume_.Word(), target.path.c_str());
        const bool sourceIsDirectory = (sourceAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (targetAttributes == INVALID_FILE_ATTRIBUTES) {
            SettleUnder(source.path);
            if (!filter_.MoveFileW(volume_.Word(), source.path.c_str(), target.path.c_str())) {
                return LastErrno();
            }
            return Renamed(source, target);
        }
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
        SettleUnder(source.path);
        SettleUnder(target.path);
        if (!sourceIsDirectory) {
            // One step: the target is never gone without the source in its place.
            if (!filter_.DeleteAndRenameFileW(volume_.Word(), target.path.c_str(), source.path.c_str())) {
                return LastErrno();
            }
            table_.Detach(target.path);
            return Renamed(source, target);
        }
        // The volume replaces no directory: an empty one goes first, and a
        // full one is refused before anything moved.
        if (!filter_.RemoveDirectoryW(volume_.Word(), target.path.c_str())) {
            return LastErrno();
        }
        table_.Detach(target.path);
        if (!filter_.MoveFileW(volume_.Word(), source.path.c_str(), target.path.c_str())) {
            return LastErrno();
        }
        return Renamed(source, target);
    });
}

int MountBridge::Renamed(const Name& source, const Name& target) {
    // The kernel moves its entry from `from` to `to` itself.
    kernel_.Removed(source.path, source.spelling);
    kernel_.Changed(target.path, target.spelling);
    kernel_.Noted(target.path, target.spelling);
    lengths_.Forget(source.path);
    lengths_.Forget(target.path);
    hidden_.ForgetProgramName(source.path);
    hidden_.NoteProgramName(target.path);
    // Open files under the old name follow it, and reopen there at their next use.
    table_.Move(source.path, target.path);
    return 0;
}
