// Attaching the filter to a volume and detaching it.
#include <cstring>

#include "filter/morvane.h"
#include "filter/records.h"
#include "platform/heap_buffer.h"
#include "platform/last_error.h"

// The record's address is the word the storage manager passes back; 0 with ERROR_NOT_ENOUGH_MEMORY
// means no volume. The lower table is copied by value into the record.
DWORD_PTR MRV_HookVolume(HANDLE disk, const DWORD_PTR* lowerHooks) {
    HeapRecord<FilterVolume> volume;
    if (!volume) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    volume->disk = reinterpret_cast<DWORD_PTR>(disk);
    std::memcpy(&volume->hooks, lowerHooks, sizeof(volume->hooks));
    for (CRITICAL_SECTION& lock : volume->nameLocks) {
        InitializeCriticalSection(&lock);
    }
    return reinterpret_cast<DWORD_PTR>(volume.Detach());
}

BOOL MRV_UnhookVolume(DWORD_PTR volume) {
    // The locks live inside the record, so they are deleted before it is released.
    for (CRITICAL_SECTION& lock : VolumeOf(volume)->nameLocks) {
        DeleteCriticalSection(&lock);
    }
    HeapRecord<FilterVolume> released(VolumeOf(volume));
    return TRUE;
}
