// SetFilePointer's arithmetic, the same on every volume.
#pragma once

#include <cstdint>

#include "platform/types.h"

// The new position of a move by `distance` (and `*distanceHigh` when given)
// from the start, `current` or `size`, by `moveMethod`: 0, or the error the
// move fails with: ERROR_INVALID_PARAMETER when the method is unknown or the
// position does not fit 32 bits while the caller gave no high part,
// ERROR_NEGATIVE_SEEK when it would be negative.
DWORD NewFilePointer(LONG distance, const LONG* distanceHigh, DWORD moveMethod, int64_t current, int64_t size,
                     int64_t* position);
