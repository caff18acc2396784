// A host directory volume: its table, the names it resolves and the records
// it still has open; the platform supplies the root (host_calls.h).
#include "lower/hostdir/host_directory_volume.h"

#include <cstring>

#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/host_entries.h"
#include "lower/hostdir/refuse.h"
#include "lower/fat_rules/volume_name.h"

namespace hostdir {

bool ResolveVolumeName(DWORD_PTR volume, const WCHAR* name, NameUse use, bool belowRoot, HostName* resolved) {
    std::vector<WString> components;
    // A nonzero result from SplitVolumeName is the error for a rejected name; Refuse sets it as
    // the last error.
    if (DWORD error = SplitVolumeName(name, use, &components)) {
        return Refuse(error);
    }
    // No components means the root itself.
    if (belowRoot && components.empty()) {
        return Refuse(ERROR_ACCESS_DENIED);
    }
    return host::Resolve(HostDirectoryVolume::Of(volume)->host(), components, use, resolved);
}

// Starts from a zeroed table, so any word the entries list does not set stays zero. Each slot gets
// the hostdir function of the same name, and the table is then copied out as raw words.
void LayOutHooks(DWORD_PTR volume, DWORD_PTR* words) {
    LowerHooks table{};
    table.lowerVolume = volume;
#define MORVANE_HOSTDIR_SLOT(word, level, Result, Name, failure, Parameters) table.Name = Name;
    MORVANE_LOWER_ENTRIES(MORVANE_HOSTDIR_SLOT)
#undef MORVANE_HOSTDIR_SLOT
    std::memcpy(words, &table, sizeof(table));
}

}  // namespace hostdir

// Null when the root cannot be opened; OpenRoot has then set the last error.
std::unique_ptr<HostDirectoryVolume> HostDirectoryVolume::Open(const std::string& rootUtf8) {
    std::unique_ptr<Host> host = hostdir::host::OpenRoot(rootUtf8);
    if (!host) {
        return nullptr;
    }
    return std::unique_ptr<HostDirectoryVolume>(new HostDirectoryVolume(rootUtf8, std::move(host)));
}

HostDirectoryVolume::HostDirectoryVolume(std::string root, std::unique_ptr<Host> host)
    : root_(std::move(root)), host_(std::move(host)) {
    // The volume word is this object's address, which is how the entries find their volume again
    // through Of.
    hostdir::LayOutHooks(reinterpret_cast<DWORD_PTR>(this), hooks_);
}

HostDirectoryVolume::~HostDirectoryVolume() { CloseRecords(); }

// Example: with root "/srv/v", a '/' separator and the components "a" and "b", the result is
// "/srv/v/a/b", each component converted to UTF-8.
bool HostDirectoryVolume::HostPath(const WCHAR* name, std::string* hostPath) const {
    std::vector<WString> components;
    if (DWORD error = SplitVolumeName(name, NameUse::kEntry, &components)) {
        return Refuse(error);
    }
    *hostPath = root_;
    for (const WString& component : components) {
        *hostPath += hostdir::host::kSeparator;
        *hostPath += ToUtf8(component);
    }
    return true;
}

const DWORD_PTR* HostDirectoryVolume::Hooks() const { return hooks_; }

const std::string& HostDirectoryVolume::Root() const { return root_; }

// One close per record; tracking the same record again replaces its close.
void HostDirectoryVolume::Track(DWORD_PTR record, RecordClose close) {
    std::lock_guard<std::mutex> hold(recordsLock_);
    records_[record] = close;
}

void HostDirectoryVolume::Untrack(DWORD_PTR record) {
    std::lock_guard<std::mutex> hold(recordsLock_);
    records_.erase(record);
}

// Each round reads the first remaining record afresh, because the previous close removed its own.
// The loop therefore relies on every registered close calling Untrack; otherwise the same record
// would be picked again.
void HostDirectoryVolume::CloseRecords() {
    // Each close untracks its record, so the lock is not held across it.
    for (;;) {
        DWORD_PTR record;
        RecordClose close;
        {
            std::lock_guard<std::mutex> hold(recordsLock_);
            if (records_.empty()) {
                return;
            }
            record = records_.begin()->first;
            close = records_.begin()->second;
        }
        close(record);
    }
}
