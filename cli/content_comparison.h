// Comparing what two stored files hold, byte for byte, as the filter would
// give it: a packed file's content is its stream unpacked, a plain file's its
// bytes. One side is read plain (an orphan working copy, or the file a new
// copy was packed from); the other is decoded in pieces against it, in
// bounded memory. Used by the repair to prove an orphan holds nothing that
// is not kept elsewhere before it removes it.
#pragma once

#include <filesystem>

#include "cli/stored_file_report.h"

struct ContentComparison {
    bool readable = false;  // both files could be read to the end of the decoded side
    bool differs = false;   // a byte differs, or the decoded side holds more bytes
    bool decodedWhole = false;  // the decoded side's content ended cleanly (its stream is valid)
    bool plainLonger = false;   // the plain side holds bytes after the decoded side's last
};

// How the content of `decoded` (as `report` describes it; for a damaged
// packed file, the bytes its stream gives before the damage) stands to the
// bytes of the plain file `plain`.
ContentComparison CompareContent(const std::filesystem::path& decoded, const StoredFileReport& report,
                                 const std::filesystem::path& plain);

// The two hold the same content.
inline bool SameContent(const ContentComparison& comparison) {
    return comparison.readable && !comparison.differs && comparison.decodedWhole && !comparison.plainLonger;
}

// Every byte the decoded side gives is the plain side's at the same place.
inline bool BeginsTheSame(const ContentComparison& comparison) {
    return comparison.readable && !comparison.differs;
}
