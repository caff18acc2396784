/*
 * Forms temporary names from the low 32 bits of a counter in decimal after the prefix, and
 * recognises a name that is the prefix's letters followed by 1 to 10 digits.
 */
#include "filter/packed/temporary_name.h"

namespace {
const WCHAR kPrefix[] = WIDE("\\TMP");
constexpr size_t kPrefixUnits = 4;  // backslash included
constexpr size_t kMaxDigits = 10;
}  // namespace

void FormatTempName(ULONGLONG counter, WCHAR* out) {
    // Truncated: a counter of 0x100000007 gives "\TMP7".
    DWORD value = static_cast<DWORD>(counter);
    WCHAR digits[kMaxDigits];
    int count = 0;
    do {
        digits[count++] = static_cast<WCHAR>(WIDE('0') + value % 10);
        value /= 10;
    } while (value != 0);
    size_t at = 0;
    for (; at < kPrefixUnits; ++at) {
        out[at] = kPrefix[at];
    }
    while (count > 0) {
        out[at++] = digits[--count];
    }
    out[at] = 0;
}

bool IsTemporaryName(const WString& name) {
    // The name is compared without its backslash, so kPrefix + 1 is "TMP", and only lengths 4 to
    // 13 pass.
    const size_t letters = kPrefixUnits - 1;
    if (name.size() <= letters || name.size() > letters + kMaxDigits || name.compare(0, letters, kPrefix + 1) != 0) {
        return false;
    }
    for (size_t i = letters; i < name.size(); ++i) {
        if (name[i] < WIDE('0') || name[i] > WIDE('9')) {
            return false;
        }
    }
    return true;
}
