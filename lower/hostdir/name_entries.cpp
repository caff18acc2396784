// The entries on names: directories, attributes, deletes and moves.
#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/host_entries.h"
#include "lower/hostdir/refuse.h"

namespace {

// Resolves a name that must exist, with its attributes.
bool ResolveExisting(DWORD_PTR volume, const WCHAR* name, bool belowRoot, HostName* resolved, DWORD* attributes) {
    if (!hostdir::ResolveVolumeName(volume, name, NameUse::kEntry, belowRoot, resolved)) {
        return false;
    }
    *attributes = hostdir::host::AttributesOf(*resolved);
    return *attributes != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

namespace hostdir {

BOOL CreateDirectoryW(DWORD_PTR volume, const WCHAR* path, void*) {
    HostName resolved;
    if (!ResolveVolumeName(volume, path, NameUse::kEntry, false, &resolved)) {
        return FALSE;
    }
    if (resolved.IsRoot()) {
        return Refuse(ERROR_ALREADY_EXISTS);
    }
    return host::MakeDirectory(resolved);
}

BOOL RemoveDirectoryW(DWORD_PTR volume, const WCHAR* path) {
    HostName resolved;
    DWORD attributes;
    if (!ResolveExisting(volume, path, true, &resolved, &attributes)) {
        return FALSE;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return Refuse(ERROR_DIRECTORY);
    }
    return host::RemoveEmptyDirectory(resolved);
}

DWORD GetFileAttributesW(DWORD_PTR volume, const WCHAR* name) {
    HostName resolved;
    DWORD attributes;
    return ResolveExisting(volume, name, false, &resolved, &attributes) ? attributes : INVALID_FILE_ATTRIBUTES;
}

BOOL SetFileAttributesW(DWORD_PTR volume, const WCHAR* name, DWORD attributes) {
    HostName resolved;
    DWORD current;
    if (!ResolveExisting(volume, name, false, &resolved, &current)) {
        return FALSE;
    }
    return host::ChangeAttributes(resolved, attributes);
}

BOOL DeleteFileW(DWORD_PTR volume, const WCHAR* name) {
    HostName resolved;
    DWORD attributes;
    if (!ResolveExisting(volume, name, true, &resolved, &attributes)) {
        return FALSE;
    }
    // As FAT: a read-only file is not deleted, whatever its directory allows.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
        return Refuse(ERROR_ACCESS_DENIED);
    }
    return host::Delete(resolved);
}

// A target that is the source itself, spelled in another case, changes the
// case of its name: the volume ignores case, so it is no other file.
BOOL MoveFileW(DWORD_PTR volume, const WCHAR* oldName, const WCHAR* newName) {
    HostName from;
    HostName to;
    DWORD attributes;
    if (!ResolveExisting(volume, oldName, true, &from, &attributes) ||
        !ResolveVolumeName(volume, newName, NameUse::kEntry, true, &to)) {
        return FALSE;
    }
    bool sameEntry = host::SameEntry(from, to);
    if (!sameEntry && host::AttributesOf(to) != INVALID_FILE_ATTRIBUTES) {
        return Refuse(ERROR_ALREADY_EXISTS);
    }
    return host::Move(from, to, sameEntry);
}

// Puts the source in the destination's place in one step: both must be
// files, the destination deletable, and neither may be open. A destination
// that is the source itself is refused: replacing it would delete the file.
BOOL DeleteAndRenameFileW(DWORD_PTR volume, const WCHAR* destination, const WCHAR* source) {
    HostName to;
    HostName from;
    DWORD target;
    DWORD moved;
    if (!ResolveExisting(volume, destination, true, &to, &target) ||
        !ResolveExisting(volume, source, true, &from, &moved)) {
        return FALSE;
    }
    if (((target | moved) & FILE_ATTRIBUTE_DIRECTORY) || (target & FILE_ATTRIBUTE_READONLY) ||
        host::SameEntry(to, from)) {
        return Refuse(ERROR_ACCESS_DENIED);
    }
    return host::Replace(to, from);
}

}  // namespace hostdir
