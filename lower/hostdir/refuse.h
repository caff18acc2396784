// The one way the host directory volume fails a call on its own account: the
// error goes to the thread's last error and the caller gets its failure value
// (FALSE, false, INVALID_HANDLE_VALUE, ...).
#pragma once

#include "platform/last_error.h"
#include "platform/types.h"

template <typename Failure = BOOL>
Failure Refuse(DWORD error, Failure failure = FALSE) {
    SetLastError(error);
    return failure;
}

// A refused transfer moves nothing, and says so through `done`.
inline BOOL RefuseTransfer(DWORD* done, DWORD error) {
    if (done != nullptr) {
        *done = 0;
    }
    return Refuse(error);
}
