// What a stored file of a volume holds, read from the host directly with the
// packed format: packed or plain, its sizes, and whether its stream decodes
// whole to exactly the length its header states. Only the header of a plain
// file is read; a packed one is decoded as a stream, in pieces, in bounded
// memory, never past the length its header states, and a header that states
// more than its stream could hold is damage whatever the stream holds.
#pragma once

#include <filesystem>
#include <string>

#include "platform/types.h"

struct StoredFileReport {
    bool readable = false;
    std::string error;  // why it could not be read
    bool packed = false;
    ULONGLONG storedSize = 0;
    DWORD unpackedLength = 0;  // the header's; for a plain file, its size
    bool streamValid = false;  // packed only
    ULONGLONG produced = 0;    // packed only: the content bytes its stream gives, up to any damage
    bool streamCut = false;    // packed only: what there is decodes, but the file ends before the stream does
    std::string damage;        // why the stream is not valid
};

StoredFileReport InspectStoredFile(const std::filesystem::path& file);

// "packed, stored 4096, unpacked 10000, ratio 41.0%, stream valid", or
// "plain, 120 bytes".
std::string DescribeStoredFile(const StoredFileReport& report);
