#include "filter/temporary_files.h"

#include "platform/counters.h"
#include "platform/last_error.h"
#include "platform/last_error_guard.h"

namespace {
// Each collision means a file of that name exists; a handful of tries with
// distinct numbers finds a free one unless the root is flooded with them.
constexpr DWORD kCreateAttempts = 16;
}  // namespace

ULONGLONG SystemNameCounter() {
    LARGE_INTEGER counter;
    counter.QuadPart = static_cast<LONGLONG>(GetTickCount());
    QueryPerformanceCounter(&counter);
    return static_cast<ULONGLONG>(counter.QuadPart);
}

HANDLE CreateTemporaryFile(const LowerHooks& lower, HANDLE process, WCHAR* name, NameCounter counter) {
    for (DWORD attempt = 0; attempt < kCreateAttempts; ++attempt) {
        FormatTempName(counter() + attempt, name);
        HANDLE file = lower.CreateFileW(lower.lowerVolume, process, name, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return file;
        }
        // A lower layer need not say why CREATE_NEW failed: ask whether the
        // name is taken, and keep the create's error for the caller if not.
        // One that says the name exists is believed: the file may be another
        // close's temporary, gone again by the time it is asked about.
        const DWORD error = GetLastError();
        bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        if (!taken) {
            LastErrorGuard keep;
            taken = lower.GetFileAttributesW(lower.lowerVolume, name) != INVALID_FILE_ATTRIBUTES;
        }
        if (!taken) {
            return INVALID_HANDLE_VALUE;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

BOOL DeleteTemporaryFile(const LowerHooks& lower, const WCHAR* name) {
    LastErrorGuard keep;
    DWORD attributes = lower.GetFileAttributesW(lower.lowerVolume, name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        lower.SetFileAttributesW(lower.lowerVolume, name, attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    return lower.DeleteFileW(lower.lowerVolume, name);
}
