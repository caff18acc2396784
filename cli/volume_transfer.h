// Moving content between the host and the volume through the filter, in
// chunks, with a progress bar on a terminal. Each reports its own failure,
// naming the file, and returns false.
#pragma once

#include <iosfwd>
#include <string>

#include "cli/progress_bar.h"
#include "storage/filtered_volume.h"

// The work a copy of a file of `size` bytes adds to a progress bar: its
// bytes, and as many again for the step of the filter that reports nothing
// until it ends (the open that unpacks a packed file, the close that packs).
inline ULONGLONG TransferWork(ULONGLONG size) { return 2 * size; }

// Writes the volume file `name` (as the user spelled it) to `out`. `progress`
// is the bar of the whole work, which counts TransferWork of the file's
// size; without one, the copy draws a bar of its own.
bool CopyFromVolume(const FilteredVolume& volume, const std::string& name, std::ostream& out,
                    ProgressBar* progress = nullptr);

// Replaces or creates the volume file `name` with the `size` bytes of `in`.
// The filter packs the file when it is closed, as the settings say. The
// content is written under a temporary name beside it and takes the old
// file's place only once it is whole and closed: a failed put leaves the old
// file as it was.
bool CopyToVolume(const FilteredVolume& volume, std::istream& in, ULONGLONG size, const std::string& name,
                  ProgressBar* progress = nullptr);

// The name a put writes its new content under, beside the file it replaces
// ("morvane-put-N.tmp"); a put that is killed leaves it there.
std::string PutTemporaryName(int attempt);
bool IsPutTemporaryName(const std::string& name);
