// A stored file opened for reading through the lower volume itself, below
// the filter, closed when the scope ends: for what the storage side reads
// of a packed file without unpacking it through the filter (its header, or
// its whole stream into memory). Shared with every other handle, so that it
// refuses no open of the filter's.
#pragma once

#include "lower/table/lower_hooks.h"

class StoredFile {
public:
    StoredFile(const LowerHooks& lower, const WCHAR* name)
        : lower_(lower),
          handle_(lower.CreateFileW(lower.lowerVolume, nullptr, name, GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~StoredFile() {
        if (IsOpen()) {
            lower_.CloseFile(Word());
        }
    }
    StoredFile(const StoredFile&) = delete;
    StoredFile& operator=(const StoredFile&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    DWORD_PTR Word() const { return reinterpret_cast<DWORD_PTR>(handle_); }

    // Exactly `count` bytes from the current position; false at the end of
    // the file or on an error. The lower layer may return fewer than asked
    // at a time.
    bool ReadWhole(BYTE* buffer, DWORD count) {
        while (count != 0) {
            DWORD done = 0;
            if (!lower_.ReadFile(Word(), buffer, count, &done, nullptr) || done == 0) {
                return false;
            }
            buffer += done;
            count -= done;
        }
        return true;
    }

private:
    const LowerHooks& lower_;
    const HANDLE handle_;
};
