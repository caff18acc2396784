// What a program does with a stored file in one cycle of the fault sweeps,
// through the filter, whatever volume is beneath it: either it empties the
// file and writes a new content, or it reads the file through and then
// writes at its end. Either way the cycle knows what the handle holds, as far
// as the program can tell from the calls that succeeded, so that the sweep
// can tell the stored content from a mixture.
#pragma once

#include <vector>

#include "platform/types.h"

// Everything from the file pointer on, in reads of 4 KiB, until a read gives
// nothing or fails.
std::vector<BYTE> ReadRest(DWORD_PTR file);

// One cycle on an open handle whose file held `before`. A read that gives
// anything but the beginning of `before` fails the calling test. Returns what
// the handle holds afterwards.
std::vector<BYTE> WriteLikeAProgram(DWORD_PTR file, const std::vector<BYTE>& before, const std::vector<BYTE>& written,
                                    bool appends);
