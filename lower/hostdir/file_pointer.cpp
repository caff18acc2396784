/*
 * Turns a distance, an optional high part and a move method into a new position. It refuses a
 * result below zero, a sum that would overflow 64 bits, and, without a high part, any position
 * past 32 bits.
 */
#include "lower/hostdir/file_pointer.h"

#include "lower/hostdir/refuse.h"

bool NewFilePointer(LONG distance, const LONG* distanceHigh, DWORD moveMethod, int64_t current, int64_t size,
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
        return Refuse(ERROR_INVALID_PARAMETER);
    }
    // Example: FILE_CURRENT at 10 with a distance of -20 gives -10, which is ERROR_NEGATIVE_SEEK.
    if (move < 0 && base + move < 0) {
        return Refuse(ERROR_NEGATIVE_SEEK);
    }
    if (move > 0 && base > INT64_MAX - move) {
        return Refuse(ERROR_INVALID_PARAMETER);
    }
    *position = base + move;
    // Example: FILE_END on a 5 GiB file with no high part exceeds UINT32_MAX and is refused,
    // although position was already written.
    if (distanceHigh == nullptr && *position > static_cast<int64_t>(UINT32_MAX)) {
        return Refuse(ERROR_INVALID_PARAMETER);
    }
    return true;
}
