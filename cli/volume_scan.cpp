/*
 * Walks a backing directory into a name-sorted list of its regular files, then gives each one a
 * role from its name and a report from InspectStoredFile, advancing a progress bar once per file.
 * RoleOfName tests the root-only temporary names before a put's names and the unlinked-open
 * prefix, so a root file matching both counts as temporary. OrphanKind and VolumePathOf turn a
 * scanned entry into the wording and the volume spelling the reports use.
 */
#include "cli/volume_scan.h"

#include <algorithm>

#include "cli/progress_bar.h"
#include "cli/volume_transfer.h"
#include "storage/volume_path.h"

namespace fs = std::filesystem;

FileRole RoleOfName(bool inRoot, const std::string& leaf) {
    if (inRoot && IsTemporaryName(ToUtf16(leaf))) {
        return FileRole::kTemporary;
    }
    if (IsPutTemporaryName(leaf)) {
        return FileRole::kPutTemporary;
    }
    // rfind at position 0 is a prefix test, so ".fuse_hidden12" and ".fuse_hidden" itself both
    // match, at any depth.
    return leaf.rfind(".fuse_hidden", 0) == 0 ? FileRole::kUnlinkedOpen : FileRole::kStored;
}

bool RegularFilesBeneath(const fs::path& root, std::vector<fs::path>* files, std::string* error) {
    std::error_code failure;
    // The walk stops at the first error rather than skipping an unreadable branch, so false means
    // the tree was not walked whole.
    for (fs::recursive_directory_iterator it(root, failure), end; !failure && it != end; it.increment(failure)) {
        if (it->is_regular_file()) {
            files->push_back(it->path());
        }
    }
    if (failure) {
        *error = failure.message();
        return false;
    }
    // Sorting the full paths puts every file in name order before any is inspected.
    std::sort(files->begin(), files->end());
    return true;
}

bool ScanVolume(const fs::path& root, std::vector<ScannedFile>* files, std::string* error) {
    std::vector<fs::path> paths;
    if (!RegularFilesBeneath(root, &paths, error)) {
        return false;
    }
    ProgressBar progress("verify", paths.size());
    files->clear();
    files->reserve(paths.size());
    for (const fs::path& path : paths) {
        // Only a file whose parent path equals `root` itself counts as being in the root.
        const FileRole role = RoleOfName(path.parent_path() == root, path.filename().u8string());
        files->push_back(
            ScannedFile{path, path.lexically_relative(root).generic_u8string(), role, InspectStoredFile(path)});
        progress.Advance(1);
    }
    return true;
}

std::string OrphanKind(FileRole role, const StoredFileReport& report) {
    switch (role) {
    case FileRole::kTemporary:
        return report.packed ? "a packed new copy" : "a plain working copy";
    case FileRole::kPutTemporary:
        return "the new content of a put that did not end";
    case FileRole::kUnlinkedOpen:
        return "a file unlinked while open, which the mount ended before closing";
    case FileRole::kStored:
        break;
    }
    // kStored leaves the switch and ends here, as would any value outside the enum.
    return "a stored file";
}

WString VolumePathOf(const ScannedFile& file) { return ToVolumePath(file.name); }
