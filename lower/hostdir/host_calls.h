// What each platform supplies to a host directory volume: its hold on the
// root, names resolved beneath it, and the host calls on them. The entries
// (file_entries.cpp, name_entries.cpp, find_entries.cpp) hold the rest once:
// argument and name checks, records, tracking and the last error.
//
// A call that fails returns false (INVALID_FILE_ATTRIBUTES for attributes)
// with the last error set.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lower/fat_rules/volume_name.h"
#include "lower/hostdir/host_directory_volume.h"
#include "platform/utf.h"

// Each platform's types: HostDirectoryVolume::Host, HostName (a resolved
// name), HostOpenFile (an open file's host side) and HostListing (a listing's).
#if defined(_WIN32)
#include "lower/hostdir/win32/host_types.h"
#else
#include "lower/hostdir/posix/host_types.h"
#endif

namespace hostdir {
namespace host {

// Between the components of a host path.
extern const char kSeparator;

// The root directory given by the caller; null when it cannot be opened
// (ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY for a file).
std::unique_ptr<HostDirectoryVolume::Host> OpenRoot(const std::string& rootUtf8);

// Resolves checked components beneath the root (none: the root itself). The
// directories on the way must exist (ERROR_PATH_NOT_FOUND) and belong to the
// volume (ERROR_ACCESS_DENIED); the last component need not exist. For a file
// to open (NameUse::kFile) a host may hold the entry from the look-up on, so
// that the open inspects it no second time.
bool Resolve(const HostDirectoryVolume::Host& root, const std::vector<WString>& components, NameUse use,
             HostName* name);

// Whether two resolved names are one directory entry, perhaps spelled in
// another case.
bool SameEntry(const HostName& first, const HostName& second);

// The attributes of a name that exists (ERROR_FILE_NOT_FOUND), refusing what
// is not the volume's: links, special files (ERROR_ACCESS_DENIED).
DWORD AttributesOf(const HostName& name);
bool ChangeAttributes(const HostName& name, DWORD attributes);
bool MakeDirectory(const HostName& name);
// An existing directory, checked by the caller.
bool RemoveEmptyDirectory(const HostName& name);
// An existing file that is not read-only, checked by the caller.
bool Delete(const HostName& name);
// Moves without replacing anything: a target that exists is
// ERROR_ALREADY_EXISTS, unless `sameEntry` (a change of case only).
bool Move(const HostName& from, const HostName& to, bool sameEntry);
// Puts an existing file in an existing file's place in one step; both are
// files, and the destination is not read-only, checked by the caller.
bool Replace(const HostName& destination, const HostName& source);

// Opens a file as the disposition says, with the access and share mode
// given; `existed` tells whether it was there before. With
// FILE_FLAG_BACKUP_SEMANTICS in `flagsAndAttributes` an existing directory
// opens too (lower/fat_rules/directory_handle.h), and `directory` says so.
bool OpenFile(const HostName& name, DWORD access, DWORD shareMode, DWORD creation, DWORD flagsAndAttributes,
              HostOpenFile* file, bool* existed, bool* directory);
// Ends the file whatever the host reports.
bool CloseOpenFile(HostOpenFile* file);

// The find data of one existing entry, without listing its directory.
bool Describe(const HostName& name, WIN32_FIND_DATAW* data);
// Lists the directory a name resolves to (ERROR_PATH_NOT_FOUND when it is
// none); each NextListed gives one more file or directory of the volume
// whose host name is `wanted` (asked before anything else is read of the
// entry), and ERROR_NO_MORE_FILES at the end.
bool OpenListing(const HostName& directory, HostListing* listing);
bool NextListed(HostListing* listing, const std::function<bool(const WString&)>& wanted, WIN32_FIND_DATAW* data);
bool CloseListing(HostListing* listing);

}  // namespace host

// For the entries: a volume name resolved beneath the root of a volume word;
// with `belowRoot`, the root itself is refused (ERROR_ACCESS_DENIED), as no
// call may remove, move or open it.
bool ResolveVolumeName(DWORD_PTR volume, const WCHAR* name, NameUse use, bool belowRoot, HostName* resolved);

}  // namespace hostdir
