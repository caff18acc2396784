/*
 * Counts the opens of one file by access and share mode, and tests a new open against those
 * counts.
 */
#include "lower/fat_rules/share_access.h"

bool ShareAccess::Conflicts(DWORD access, DWORD shareMode) const {
    bool reads = (access & GENERIC_READ) != 0;
    bool writes = (access & GENERIC_WRITE) != 0;
    if (!reads && !writes) {
        return false;
    }
    // One open reading and sharing only read: a writer conflicts because sharedWrite_ 0 is below
    // opens_ 1; a reader sharing read passes.
    return (reads && sharedRead_ < opens_) || (writes && sharedWrite_ < opens_) ||
           (readers_ != 0 && (shareMode & FILE_SHARE_READ) == 0) || (writers_ != 0 && (shareMode & FILE_SHARE_WRITE) == 0);
}

void ShareAccess::Count(DWORD access, DWORD shareMode, int step) {
    // Every handle counts toward InUse, even one with no read or write access; Remove must be
    // given the access and share mode Add was given.
    handles_ += step;
    bool reads = (access & GENERIC_READ) != 0;
    bool writes = (access & GENERIC_WRITE) != 0;
    if (!reads && !writes) {
        return;
    }
    opens_ += step;
    readers_ += reads ? step : 0;
    writers_ += writes ? step : 0;
    sharedRead_ += (shareMode & FILE_SHARE_READ) ? step : 0;
    sharedWrite_ += (shareMode & FILE_SHARE_WRITE) ? step : 0;
}
