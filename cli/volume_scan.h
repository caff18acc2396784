// What verify finds on a volume as stored (a backing directory): every
// regular file, what it holds (stored_file_report.h), and which of them are
// left by work that did not end: the filter's "\TMP<n>" files in the root
// (working copies and new copies), a put's "morvane-put-N.tmp" beside the
// file it was to replace, and the ".fuse_hidden<n>" in which a mount keeps a
// file unlinked while open until its last close. While nobody uses the
// volume, those are orphans.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/stored_file_report.h"
#include "platform/utf.h"

enum class FileRole {
    kStored,
    kTemporary,      // "\TMP<n>" in the root
    kPutTemporary,   // "morvane-put-N.tmp", anywhere
    kUnlinkedOpen,   // ".fuse_hidden<n>", anywhere
};

// The role of a file named `leaf` (UTF-8), in the volume's root or not.
FileRole RoleOfName(bool inRoot, const std::string& leaf);

struct ScannedFile {
    std::filesystem::path hostPath;
    std::string name;  // from the root, with slashes and no leading one: "docs/a.txt"
    FileRole role;
    StoredFileReport report;
};

// The regular files beneath `root` (a host directory), in name order; false
// with *error when the tree cannot be walked whole.
bool RegularFilesBeneath(const std::filesystem::path& root, std::vector<std::filesystem::path>* files,
                         std::string* error);

// Every regular file beneath `root`, sorted by name, each inspected (with
// a progress bar on a terminal). False with *error when the tree cannot be
// walked.
bool ScanVolume(const std::filesystem::path& root, std::vector<ScannedFile>* files, std::string* error);

// What an orphan of `role` is, for the reports: "a packed new copy", "a
// plain working copy", "the new content of a put that did not end", ...
std::string OrphanKind(FileRole role, const StoredFileReport& report);

// The volume's spelling of a scanned name: "\docs\a.txt".
WString VolumePathOf(const ScannedFile& file);
