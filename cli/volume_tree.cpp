/*
 * Lists volume entries through the filter's FindFirstFileW and FindNextFileW. Each find record
 * becomes a VolumeEntry with its host spelling, sizes and packed form, while ".", ".." and names
 * that RoleOfName does not mark as stored are dropped. ListVolumeEntries holds the one search:
 * FindVolumeEntry calls it with an exact path, and CollectVolumeTree calls it with a pattern per
 * directory, recursing depth first so each directory comes before its contents. A name or
 * directory that fails is reported, and the walk goes on with the rest.
 */
#include "cli/volume_tree.h"

#include <algorithm>

#include "cli/command_support.h"
#include "cli/volume_scan.h"
#include "cli/volume_transfer.h"
#include "platform/last_error.h"
#include "storage/filter_file.h"
#include "storage/packed_length.h"
#include "storage/volume_path.h"

namespace {

bool IsLeftover(const WString& directory, const WString& name) {
    // Root-only temporary names count as leftovers only when the directory is "\".
    return RoleOfName(directory == WIDE("\\"), ToUtf8(name)) != FileRole::kStored;
}

VolumeEntry EntryOf(const FilteredVolume& volume, const WString& directory, const WIN32_FIND_DATAW& data) {
    VolumeEntry entry;
    entry.path = JoinVolumePath(directory, data.cFileName);
    entry.name = ToUtf8(entry.path);
    std::replace(entry.name.begin(), entry.name.end(), '\\', '/');
    entry.attributes = data.dwFileAttributes;
    entry.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The high and low words make the 64-bit size: high 1 and low 0 give 4 GiB.
    entry.storedSize = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entry.unpackedSize = entry.storedSize;
    DWORD unpacked = 0;
    // The packed header is read only for files; when ReadUnpackedLength returns false, the entry
    // stays plain with the stored size for both sizes.
    if (!entry.directory && ReadUnpackedLength(volume.Lower(), entry.path.c_str(), &unpacked)) {
        entry.packed = true;
        entry.unpackedSize = unpacked;
    }
    return entry;
}

}  // namespace

bool ListVolumeEntries(const FilteredVolume& volume, const WString& path, bool pattern,
                       std::vector<VolumeEntry>* entries) {
    const FilterEntries& filter = volume.Filter();
    const WString search = pattern ? JoinVolumePath(path, WIDE("*")) : path;
    // Without a pattern the search names the entry itself, so its directory is the parent, which
    // decides root leftovers and builds entry.path.
    const WString directory = pattern ? path : ParentOfVolumePath(path);
    WIN32_FIND_DATAW data;
    FilterSearch found(filter, filter.FindFirstFileW(volume.Word(), nullptr, search.c_str(), &data));
    if (!found.IsOpen()) {
        const DWORD error = GetLastError();
        // With a pattern, finding nothing means an empty directory, not a failure; for an exact
        // name it is reported.
        if (pattern && (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES)) {
            return true;  // an empty directory
        }
        ReportFailure(ToUtf8(path), LastErrorText());
        return false;
    }
    // Only the entries this call adds are sorted, so entries the caller already holds keep their
    // order.
    const size_t first = entries->size();
    do {
        const WString name(data.cFileName);
        if (name != WIDE(".") && name != WIDE("..") && !IsLeftover(directory, name)) {
            entries->push_back(EntryOf(volume, directory, data));
        }
    } while (filter.FindNextFileW(found.Word(), &data));
    std::sort(entries->begin() + static_cast<std::ptrdiff_t>(first), entries->end(),
              [](const VolumeEntry& a, const VolumeEntry& b) { return a.name < b.name; });
    return true;
}

bool FindVolumeEntry(const FilteredVolume& volume, const WString& path, VolumeEntry* entry) {
    std::vector<VolumeEntry> found;
    // The root has no entry of its own. Exactly one match is required, so a leftover name,
    // filtered out of the list, counts as gone.
    if (path == WIDE("\\") || !ListVolumeEntries(volume, path, false, &found) || found.size() != 1) {
        return false;
    }
    *entry = found.front();
    return true;
}

namespace {

bool CollectDirectory(const FilteredVolume& volume, const WString& path, bool recursive,
                      std::vector<VolumeEntry>* entries) {
    std::vector<VolumeEntry> here;
    if (!ListVolumeEntries(volume, path, true, &here)) {
        return false;
    }
    bool whole = true;
    for (VolumeEntry& entry : here) {
        const bool descend = entry.directory && recursive;
        // The path is kept before the move leaves `entry` in a moved-from state.
        const WString below = entry.path;
        entries->push_back(std::move(entry));
        if (descend) {
            // The recursive call comes before `&& whole`, so a failing subdirectory does not stop
            // the walk of its siblings.
            whole = CollectDirectory(volume, below, recursive, entries) && whole;
        }
    }
    return whole;
}

}  // namespace

bool CollectVolumeTree(const FilteredVolume& volume, const std::vector<std::string>& names, bool recursive,
                       std::vector<VolumeEntry>* entries) {
    bool whole = true;
    for (const std::string& name : names) {
        const WString path = ToVolumePath(name);
        // The root is treated as a directory without asking the filter.
        const DWORD attributes = path == WIDE("\\") ? FILE_ATTRIBUTE_DIRECTORY
                                                    : volume.Filter().GetFileAttributesW(volume.Word(), path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            ReportFailure(name, LastErrorText());
            whole = false;
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            whole = CollectDirectory(volume, path, recursive, entries) && whole;
        } else if (VolumeEntry entry; FindVolumeEntry(volume, path, &entry)) {
            entries->push_back(std::move(entry));
        } else {
            ReportFailure(name, LastErrorText());
            whole = false;
        }
    }
    return whole;
}
