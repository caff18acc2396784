// The unpacked lengths of packed files, read from their headers once and
// kept until the file changes, so that a stat of an unchanged file costs no
// read of the stored file. A length is kept with the stored size and last
// write time it was read at, and is used only while the search reports
// those; the bridge also forgets the names it changes itself.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "lower/table/lower_hooks.h"
#include "platform/utf.h"

class UnpackedLengths {
public:
    // The unpacked length of the stored file `path`, found by a search as
    // `data`: null when it is plain. The caller keeps the filter's opens
    // and closes of `path` away meanwhile (the bridge's lock of the name or
    // of its directory's listing).
    std::optional<DWORD> Of(const LowerHooks& lower, const WString& path, const WIN32_FIND_DATAW& data);
    // `path` as it was stored when last found packed, of at most `largest`
    // bytes unpacked (it may have changed since); nothing otherwise.
    std::optional<WString> PackedWithin(const WString& path, DWORD largest);
    // Forgets `path` and every name beneath it.
    void Forget(const WString& path);

private:
    struct Known {
        DWORD sizeLow;
        DWORD sizeHigh;
        FILETIME lastWrite;
        std::optional<DWORD> unpacked;
        WString spelling;  // the last component, as the search gave it
    };
    std::mutex lock_;
    // Keyed by the folded name.
    std::map<WString, Known> known_;
};
