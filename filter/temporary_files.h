// Temporary files in the volume root, named "\TMP%u" from a system counter:
// the working copies of open packed files and the new copies of closes.
#pragma once

#include "lower/table/lower_hooks.h"
#include "filter/packed/temporary_name.h"
#include "platform/types.h"

// Where the numbers of temporary names come from.
typedef ULONGLONG (*NameCounter)();

// The millisecond tick count, overwritten by the performance counter when
// that can be read.
ULONGLONG SystemNameCounter();

// Creates a fresh temporary file for writing (share mode 0) and writes its
// name into `name` (kTempNameUnits units). The name is formed from
// `counter` plus the attempt's number, so that a retry never forms the same
// name while the counter stands still. Never opens an existing file: it
// creates with CREATE_NEW and forms another name while the one formed is
// taken, a bounded number of times (then ERROR_FILE_EXISTS).
// INVALID_HANDLE_VALUE with the lower layer's last error when the file cannot
// be made.
HANDLE CreateTemporaryFile(const LowerHooks& lower, HANDLE process, WCHAR* name,
                           NameCounter counter = SystemNameCounter);

// Deletes a temporary file, clearing its read-only bit first: a working copy
// carries the stored file's attributes, and FAT refuses to delete a
// read-only file. Keeps the caller's last error. Returns the delete's result.
BOOL DeleteTemporaryFile(const LowerHooks& lower, const WCHAR* name);
