/*
 * Computes the position SetFilePointer would move to, or the error it would fail with, without
 * touching any file.
 */
#include "lower/fat_rules/file_pointer.h"

DWORD NewFilePointer(LONG distance, const LONG* distanceHigh, DWORD moveMethod, int64_t current, int64_t size,
                     int64_t* position) {
    // Without a high part the distance is a signed 32-bit value.
    int64_t move = distanceHigh != nullptr
                       ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                              static_cast<uint32_t>(distance))
                       : static_cast<int64_t>(distance);
    int64_t base;
    switch (moveMethod) {
    case FILE_BEGIN:
        base = 0;
        break;
    case FILE_CURRENT:
        base = current;
        break;
    case FILE_END:
        base = size;
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    // With a high part of 0, a distance of -1 is read as 4294967295, so only a negative high part
    // moves back.
    if (move < 0 && base + move < 0) {
        return ERROR_NEGATIVE_SEEK;
    }
    if (move > 0 && base > INT64_MAX - move) {
        return ERROR_INVALID_PARAMETER;
    }
    // Base 4294967000 plus 500 gives 4294967500, over UINT32_MAX, so a caller without a high part
    // gets ERROR_INVALID_PARAMETER.
    if (distanceHigh == nullptr && base + move > static_cast<int64_t>(UINT32_MAX)) {
        return ERROR_INVALID_PARAMETER;
    }
    *position = base + move;
    return 0;
}
