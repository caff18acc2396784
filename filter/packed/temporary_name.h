// The names of the filter's temporary files, its working copies and new
// copies: "\TMP" and the decimal digits of a 32-bit number, in the volume
// root. The filter forms them; the tools that look at a volume recognise
// them, to hide them or to report them as orphans.
#pragma once

#include "platform/types.h"
#include "platform/utf.h"

// Backslash, "TMP", up to 10 digits, terminator.
constexpr DWORD kTempNameUnits = 15;

// Formats the low 32 bits of `counter` as "\TMP%u"; the high half plays no part.
void FormatTempName(ULONGLONG counter, WCHAR* out);

// True for a name of that form without its leading backslash: "TMP" and 1 to
// 10 decimal digits.
bool IsTemporaryName(const WString& name);
