/*
 * Turns FAT attribute words, handle information and search results into struct stat, and cluster
 * counts into struct statvfs. FillKind sets the type, mode, link count and owner from the mount's
 * MountOwnership. FillRoot, FillOpen and FillStored each call it first, then add sizes and times
 * from their own source. FAT has no change time, so each uses the write time for it.
 */
#include "storage/fuse/stat_mapping.h"

#include <unistd.h>

#include <cstring>

#include "storage/fuse/file_times.h"
#include "storage/fuse/mount_path.h"

namespace {


// Joins the two 32-bit halves: a high part of 1 and a low part of 5 give 4294967301.
off_t SizeOf(DWORD high, DWORD low) { return static_cast<off_t>((static_cast<ULONGLONG>(high) << 32) | low); }

WCHAR Lower(WCHAR c) { return c >= 'A' && c <= 'Z' ? static_cast<WCHAR>(c - 'A' + 'a') : c; }

}  // namespace

MountOwnership OwnershipOfProcess() {
    // umask(2) only sets; reading takes a set and a set back, before the
    // mount starts any thread.
    const mode_t mask = umask(0);
    umask(mask);
    MountOwnership ownership{getuid(), getgid()};
    // For example, a umask of 022 gives 0755 for both files and directories.
    ownership.fileMode = ownership.directoryMode = 0777 & ~mask;
    return ownership;
}

bool HasProgramExtension(const WCHAR* name) {
    const WCHAR* leaf = name;
    const WCHAR* dot = nullptr;
    // Keeps the last dot after the last backslash; a dot inside a directory name is forgotten, so
    // "\a.b\c" has no extension.
    for (const WCHAR* c = name; *c != 0; ++c) {
        if (*c == '\\') {
            leaf = c + 1;
            dot = nullptr;
        } else if (*c == '.') {
            dot = c;
        }
    }
    if (dot == nullptr) {
        return false;
    }
    // As FAT makes short names: a name of only dots and spaces before its
    // last dot (".bat") has no extension.
    const WCHAR* stem = leaf;
    while (stem < dot && (*stem == '.' || *stem == ' ')) {
        ++stem;
    }
    if (stem == dot) {
        return false;
    }
    static const char* const kExtensions[] = {"exe", "com", "bat"};
    for (const char* extension : kExtensions) {
        const WCHAR* c = dot + 1;
        const char* e = extension;
        // Compares without regard to ASCII case until the extension ends, and the name must end
        // there too, so ".ex" and ".exe2" both fail.
        while (*e != 0 && Lower(*c) == static_cast<WCHAR>(*e)) {
            ++c;
            ++e;
        }
        if (*e == 0 && *c == 0) {
            return true;
        }
    }
    return false;
}

void StatMapping::FillKind(DWORD attributes, const WCHAR* name, struct stat* status) const {
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The read-only attribute clears every write bit, whatever the mount's mode grants.
    const mode_t writeBits = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? (S_IWUSR | S_IWGRP | S_IWOTH) : 0;
    if (directory) {
        status->st_mode = S_IFDIR | (ownership_.directoryMode & ~writeBits);
        status->st_nlink = 2;
    } else {
        const mode_t executeBits =
            ownership_.showExec && !HasProgramExtension(name) ? (S_IXUSR | S_IXGRP | S_IXOTH) : 0;
        status->st_mode = S_IFREG | (ownership_.fileMode & ~writeBits & ~executeBits);
        status->st_nlink = 1;
    }
    status->st_uid = ownership_.owner;
    status->st_gid = ownership_.group;
}

void StatMapping::FillRoot(const timespec& mountTime, struct stat* status) const {
    // A directory's name is never read, so an empty one serves.
    FillKind(FILE_ATTRIBUTE_DIRECTORY, WIDE(""), status);
    status->st_mtim = status->st_atim = status->st_ctim = mountTime;
}

void StatMapping::FillOpen(const BY_HANDLE_FILE_INFORMATION& information, DWORD attributes, const WCHAR* name,
                           struct stat* status) const {
    FillKind(attributes, name, status);
    status->st_size = SizeOf(information.nFileSizeHigh, information.nFileSizeLow);
    // Counts 512-byte blocks, rounded up: 513 bytes give 2.
    status->st_blocks = (status->st_size + 511) / 512;
    status->st_mtim = ToTimespec(information.ftLastWriteTime);
    status->st_atim = ToTimespec(information.ftLastAccessTime);
    status->st_ctim = status->st_mtim;
}

void StatMapping::FillStored(const WIN32_FIND_DATAW& data, DWORD attributes, const DWORD* unpacked,
                             struct stat* status) const {
    FillKind(attributes, data.cFileName, status);
    const off_t stored = SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
    // Size shows the unpacked length while blocks count the stored bytes. A file of 10000 bytes
    // packed into 3000 shows 10000 and 6 blocks.
    status->st_size = unpacked != nullptr ? static_cast<off_t>(*unpacked) : stored;
    status->st_blocks = static_cast<blkcnt_t>((stored + 511) / 512);
    status->st_mtim = ToTimespec(data.ftLastWriteTime);
    status->st_atim = ToTimespec(data.ftLastAccessTime);
    status->st_ctim = status->st_mtim;
}

void FillVolumeStatus(DWORD sectorsPerCluster, DWORD bytesPerSector, DWORD freeClusters, DWORD totalClusters,
                      struct statvfs* status) {
    std::memset(status, 0, sizeof(*status));
    // One cluster serves as both block and fragment: 8 sectors of 512 bytes give 4096.
    status->f_bsize = status->f_frsize = static_cast<unsigned long>(sectorsPerCluster) * bytesPerSector;
    status->f_blocks = totalClusters;
    status->f_bfree = status->f_bavail = freeClusters;
    // A name of this many bytes holds in the root (a byte is at least a
    // UTF-16 unit); deeper, the whole path's limit comes first.
    status->f_namemax = kLongestNameInRoot;
}
