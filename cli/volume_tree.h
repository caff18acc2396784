// The files of a volume's tree as the filter lists them, each with its form
// (packed or plain) and sizes, for the commands that work on many files.
// What only the filter or another command leaves behind is not a file of the
// volume and is never listed: the filter's "\TMP<n>" files in the root, a
// put's "morvane-put-N.tmp", a mount's ".fuse_hidden<n>".
#pragma once

#include <string>
#include <vector>

#include "platform/utf.h"
#include "storage/filtered_volume.h"

struct VolumeEntry {
    std::string name;  // as shown: "/docs/a.txt"
    WString path;      // as the filter takes it: "\docs\a.txt"
    bool directory = false;
    DWORD attributes = 0;
    bool packed = false;
    ULONGLONG storedSize = 0;
    ULONGLONG unpackedSize = 0;  // the header's length when packed, else the stored size
};

// The entries of one directory (not "." and ".."), sorted by name; with
// `pattern` false, `path` names the one entry wanted. False, after reporting
// why, when the filter refuses the search.
bool ListVolumeEntries(const FilteredVolume& volume, const WString& path, bool pattern,
                       std::vector<VolumeEntry>* entries);

// The entries under each of `names` (host spellings, "/" for the root): a
// file names itself; a directory gives its entries, and with `recursive`
// those of every directory below it, each directory before what it holds.
// Names that cannot be listed are reported and make it false; the others
// are listed all the same.
bool CollectVolumeTree(const FilteredVolume& volume, const std::vector<std::string>& names, bool recursive,
                       std::vector<VolumeEntry>* entries);

// The entry `path` as it stands now; false when it is gone.
bool FindVolumeEntry(const FilteredVolume& volume, const WString& path, VolumeEntry* entry);
