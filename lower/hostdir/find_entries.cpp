// Searches: a pattern lists its directory and keeps the entries that match;
// a name without wildcards is looked up alone, with no listing, and finds
// the entry every other call on that name reaches.
#include <cstring>

#include "lower/hostdir/host_entries.h"
#include "lower/hostdir/host_records.h"
#include "lower/fat_rules/name_matching.h"
#include "lower/hostdir/refuse.h"
#include "lower/fat_rules/volume_name.h"
#include "platform/heap_buffer.h"

namespace {

// Only names the volume's own calls accept are reported, by the host's
// spelling; never a short name.
bool Reportable(const WString& name) { return IsVolumeComponent(name); }

void DropShortName(WIN32_FIND_DATAW* data) {
    std::memset(data->cAlternateFileName, 0, sizeof(data->cAlternateFileName));
}

// The next entry to report; ERROR_NO_MORE_FILES at the end.
bool NextMatch(HostSearch* search, WIN32_FIND_DATAW* data) {
    if (!search->listing) {
        return Refuse(ERROR_NO_MORE_FILES);
    }
    WString pattern(search->pattern);
    auto wanted = [&](const WString& name) { return Reportable(name) && MatchesPattern(pattern, name); };
    if (!hostdir::host::NextListed(&search->host, wanted, data)) {
        return false;
    }
    DropShortName(data);
    return true;
}

// Starts the search: the one entry a plain name resolves to, or a listing.
bool Start(DWORD_PTR volume, const WCHAR* pattern, HostSearch* search, WIN32_FIND_DATAW* data) {
    std::vector<WString> components;
    if (DWORD error = SplitVolumeName(pattern, NameUse::kPattern, &components)) {
        return Refuse(error);
    }
    if (components.empty()) {
        return Refuse(ERROR_FILE_NOT_FOUND);  // the root is no entry of a directory
    }
    const HostDirectoryVolume::Host& root = HostDirectoryVolume::Of(volume)->host();
    HostName resolved;
    if (!HasWildcards(components.back())) {
        if (!hostdir::host::Resolve(root, components, NameUse::kEntry, &resolved) || !hostdir::host::Describe(resolved, data)) {
            return false;
        }
        DropShortName(data);
        return Reportable(WString(data->cFileName)) || Refuse(ERROR_FILE_NOT_FOUND);
    }
    components.back().copy(search->pattern, MAX_PATH - 1);
    components.pop_back();
    if (!hostdir::host::Resolve(root, components, NameUse::kEntry, &resolved) ||
        !hostdir::host::OpenListing(resolved, &search->host)) {
        return false;
    }
    search->listing = true;
    if (!NextMatch(search, data)) {
        DWORD error = GetLastError();
        hostdir::host::CloseListing(&search->host);
        return Refuse(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
    }
    return true;
}

}  // namespace

namespace hostdir {

HANDLE FindFirstFileW(DWORD_PTR volume, HANDLE, const WCHAR* pattern, WIN32_FIND_DATAW* data) {
    HeapRecord<HostSearch> search;
    if (!search) {
        return Refuse(ERROR_NOT_ENOUGH_MEMORY, INVALID_HANDLE_VALUE);
    }
    if (!Start(volume, pattern, search.get(), data)) {
        return INVALID_HANDLE_VALUE;
    }
    search->volume = HostDirectoryVolume::Of(volume);
    DWORD_PTR word = reinterpret_cast<DWORD_PTR>(search.Detach());
    HostDirectoryVolume::Of(volume)->Track(word, FindClose);
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(word);
}

BOOL FindNextFileW(DWORD_PTR search, WIN32_FIND_DATAW* data) { return NextMatch(SearchOf(search), data); }

BOOL FindClose(DWORD_PTR search) {
    HeapRecord<HostSearch> record(SearchOf(search));
    record->volume->Untrack(search);
    return !record->listing || host::CloseListing(&record->host);
}

}  // namespace hostdir
