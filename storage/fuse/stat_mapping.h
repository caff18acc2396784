// How the volume's attributes read as POSIX file status. FAT keeps no owner
// and one permission, the read-only attribute: every file shows the mount's
// owner and modes, less the write bits when it is read-only. The modes follow
// vfat's: 0777 less the mount's file or directory mask, and with showexec a
// file whose name does not end in .exe, .com or .bat shows no execute bit.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/types.h"

// Who owns every file of a mount, and the modes of a writable file and
// directory (0777 less the mount's fmask and dmask).
struct MountOwnership {
    uid_t owner;
    gid_t group;
    mode_t fileMode = 0755;
    mode_t directoryMode = 0755;
    bool showExec = false;  // execute bits only for names ending in .exe, .com or .bat
};

// The owner and group of the process serving the mount, and the modes its
// umask leaves of 0777, as vfat's default masks are the mounting process's
// umask.
MountOwnership OwnershipOfProcess();

// Whether a name (or a volume path: what follows its last backslash) ends in
// .exe, .com or .bat, in any case: the files showexec lets show execute bits.
bool HasProgramExtension(const WCHAR* name);

class StatMapping {
public:
    explicit StatMapping(const MountOwnership& ownership) : ownership_(ownership) {}

    // Type, mode, links and owner from an attribute word and the entry's
    // name (or volume path), which showexec reads; sizes and times stay as
    // they were.
    void FillKind(DWORD attributes, const WCHAR* name, struct stat* status) const;
    // The root directory, which has no entry of its own.
    void FillRoot(const timespec& mountTime, struct stat* status) const;
    // A file open through the filter under `name` (its volume path): what
    // its handle reports, with the attribute word that will apply once it is
    // closed.
    void FillOpen(const BY_HANDLE_FILE_INFORMATION& information, DWORD attributes, const WCHAR* name,
                  struct stat* status) const;
    // A stored file or directory found by a search, named by its cFileName.
    // `unpacked` is the content's length when the file is packed, else
    // null; the blocks count what the volume holds, so du shows the stored
    // size and ls the content's.
    void FillStored(const WIN32_FIND_DATAW& data, DWORD attributes, const DWORD* unpacked, struct stat* status) const;

    // The mode's owner write bit, which is all FAT keeps of a mode.
    static bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }
    static DWORD WithReadOnly(DWORD attributes, bool readOnly) {
        return readOnly ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~FILE_ATTRIBUTE_READONLY);
    }

private:
    MountOwnership ownership_;
};

// The volume's capacity, as GetDiskFreeSpaceW reports it, as file-system status.
void FillVolumeStatus(DWORD sectorsPerCluster, DWORD bytesPerSector, DWORD freeClusters, DWORD totalClusters,
                      struct statvfs* status);
