// The share modes of one file, as Win32 keeps them: counts of the opens that
// read or write and of what they let others do. An open that asks neither
// read nor write access takes part in no conflict; any open, whatever its
// access and share mode, keeps the file from being deleted, moved or
// replaced, as on the device's FAT.
#pragma once

#include "platform/types.h"

class ShareAccess {
public:
    // Whether an open asking `access` (GENERIC_READ, GENERIC_WRITE) and
    // granting `shareMode` (FILE_SHARE_READ, FILE_SHARE_WRITE) conflicts with
    // the opens already counted.
    bool Conflicts(DWORD access, DWORD shareMode) const;
    void Add(DWORD access, DWORD shareMode) { Count(access, shareMode, 1); }
    void Remove(DWORD access, DWORD shareMode) { Count(access, shareMode, -1); }
    bool InUse() const { return handles_ != 0; }

private:
    void Count(DWORD access, DWORD shareMode, int step);

    int handles_ = 0;
    int opens_ = 0;  // those that read or write
    int readers_ = 0;
    int writers_ = 0;
    int sharedRead_ = 0;
    int sharedWrite_ = 0;
};
