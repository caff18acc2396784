/*
 * Drives one cycle of a program's use of a stored file through the filter's calls, and tracks what
 * the handle should hold from only the calls that succeeded. Either the file is emptied and
 * written anew, or it is read to its end and written there.
 */
#include "tests/filter/program_cycle.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "filter/morvane.h"

std::vector<BYTE> ReadRest(DWORD_PTR file) {
    std::vector<BYTE> content;
    BYTE chunk[4096];
    DWORD done = 0;
    // Stops at end of file, where a read succeeds with zero bytes, or at the first failed read,
    // and returns the bytes read before it.
    while (MRV_ReadFile(file, chunk, sizeof(chunk), &done, nullptr) && done > 0) {
        content.insert(content.end(), chunk, chunk + done);
    }
    return content;
}

std::vector<BYTE> WriteLikeAProgram(DWORD_PTR file, const std::vector<BYTE>& before, const std::vector<BYTE>& written,
                                    bool appends) {
    std::vector<BYTE> held = before;
    size_t position = 0;
    if (appends) {
        // A read may stop early at a fault, never give other bytes.
        const std::vector<BYTE> read = ReadRest(file);
        EXPECT_TRUE(read.size() <= before.size() && std::equal(read.begin(), read.end(), before.begin()))
            << "the program read " << read.size() << " bytes of no content";
        position = read.size();
    } else if (MRV_SetEndOfFile(file)) {
        held.clear();
    }
    DWORD done = 0;
    if (MRV_WriteFile(file, written.data(), static_cast<DWORD>(written.size()), &done, nullptr)) {
        // A write of n bytes at position p leaves at least p+n bytes; for example 10 held, 10 read
        // and 5 written gives 15. A failed write changes nothing.
        held.resize(std::max(held.size(), position + written.size()));
        std::copy(written.begin(), written.end(), held.begin() + static_cast<std::ptrdiff_t>(position));
    }
    return held;
}
