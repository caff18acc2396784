// verify --repair: puts a volume's orphans in order once nothing else uses
// it, as a file system's checker does after a power loss, so that the root
// holds no "\TMP<n>" file and nothing the user may still want is lost.
//
// - A working copy (a plain "\TMP<n>") whose content is that of a stored
//   file carrying the same last-write time and attributes was made for
//   reading, or is the working copy of a new copy kept below: removed.
// - A working copy that holds no byte, and a new copy cut short before its
//   first byte: removed. (A whole new copy of an empty content is kept: it
//   says a file was emptied.)
// - A new copy (a packed "\TMP<n>"), a working copy that was changed, and the
//   new content of a put that did not end are kept, whole and as they lie
//   (packed stays packed: the move is a rename, so a repair killed at any
//   point leaves the content whole under one of its two names, needs no free
//   space, and the filter unpacks it on reading like any other file), moved
//   into "\FOUND.000" as FILE0000.CHK, FILE0001.CHK, ... With them goes the
//   name of the stored file they most likely belonged to: the one alone in
//   carrying the most of their times.
// - A new copy whose stream is cut short was being written when its close was
//   interrupted: a close deletes its stored file only once the new copy is
//   whole and flushed, so what it was packed from is still there. When the
//   bytes it gives are the start of a plain file of the length its header
//   states (the stored file, or the working copy kept above), it is removed;
//   otherwise it is kept like the others, and counted as damaged. A working
//   copy whose content begins like a packed file reads as such a damaged
//   one: removed when, read as plain, it is a copy as in the first rule.
// - A ".fuse_hidden<n>" holds a file the user deleted while it was open:
//   removed, as a checker frees an inode that has lost its last name.
//
// Every removal is proven against a file already in its final place (moves
// come first), each step is one rename or one delete, and a file that is not
// an orphan is never touched: a repair interrupted at any point loses
// nothing, and the next one finishes the work.
#pragma once

#include <string>
#include <vector>

#include "cli/volume_scan.h"
#include "storage/filtered_volume.h"

// The folder the kept orphans go to, in the root.
constexpr const char* kFoundFolder = "FOUND.000";

struct RepairOutcome {
    enum class Action { kRemoved, kKept, kLeft };
    Action action;
    std::string why;      // why it was removed or kept
    std::string keptAs;   // kKept: its name now, "FOUND.000/FILE0000.CHK"
    std::string owner;    // kKept: the stored file it most likely belonged to, or empty
    bool damaged = false;  // its content is not whole
    std::string failure;  // kLeft: why it could not be moved or removed
};

// Repairs every orphan of `files` (the volume's scan, taken while the
// volume is held alone), in the order of the rules above; one outcome per
// orphan, in the scan's order.
std::vector<RepairOutcome> RepairOrphans(const FilteredVolume& volume, const std::vector<ScannedFile>& files);
