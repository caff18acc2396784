// Opening and closing files: the checks and the record; the host opens.
#include "lower/hostdir/host_entries.h"
#include "lower/hostdir/host_records.h"
#include "lower/hostdir/refuse.h"
#include "platform/heap_buffer.h"

namespace hostdir {

HANDLE CreateFileW(DWORD_PTR volume, HANDLE, const WCHAR* name, DWORD access, DWORD shareMode, void*,
                   DWORD creation, DWORD flagsAndAttributes, HANDLE) {
    // The dispositions CREATE_NEW through TRUNCATE_EXISTING are the consecutive values 1 to 5;
    // anything else is refused before the name is resolved.
    if (creation < CREATE_NEW || creation > TRUNCATE_EXISTING) {
        return Refuse(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    HostName resolved;
    // With belowRoot set, a name that resolves to the root itself is refused with
    // ERROR_ACCESS_DENIED.
    if (!ResolveVolumeName(volume, name, NameUse::kFile, true, &resolved)) {
        return INVALID_HANDLE_VALUE;
    }
    HeapRecord<HostFile> record;
    if (!record) {
        return Refuse(ERROR_NOT_ENOUGH_MEMORY, INVALID_HANDLE_VALUE);
    }
    // Only the generic read and write bits are passed to the host and kept in the record; other
    // access bits and share flags are dropped.
    DWORD granted = access & (GENERIC_READ | GENERIC_WRITE);
    bool existed = false;
    bool directory = false;
    if (!host::OpenFile(resolved, granted, shareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE), creation,
                        flagsAndAttributes, &record->host, &existed, &directory)) {
        return INVALID_HANDLE_VALUE;
    }
    record->volume = HostDirectoryVolume::Of(volume);
    record->access = granted;
    record->directory = directory;
    // Detach hands the record to the handle word; Track registers CloseFile so the volume can end
    // it if it is still open at destruction.
    DWORD_PTR word = reinterpret_cast<DWORD_PTR>(record.Detach());
    HostDirectoryVolume::Of(volume)->Track(word, CloseFile);
    // Example: OPEN_ALWAYS on an existing file reports ERROR_ALREADY_EXISTS, while
    // TRUNCATE_EXISTING on one reports success.
    bool reportsExisting = creation == OPEN_ALWAYS || creation == CREATE_ALWAYS;
    SetLastError(existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(word);
}

BOOL CloseFile(DWORD_PTR file) {
    // HeapRecord takes the record back, so it is freed on return, after it is untracked and its
    // host file is closed.
    HeapRecord<HostFile> record(FileOf(file));
    record->volume->Untrack(file);
    return host::CloseOpenFile(&record->host);
}

}  // namespace hostdir
