/*
 * Builds a lower call table that passes each call through a CallGate, and through any pause armed
 * for it, before sending it on to a parent table. Volume-level entries get the State through
 * lowerVolume. Each handle the parent returns is wrapped in a heap GatedHandle record that holds
 * the State and the parent's handle, so the handle-level entries can find both. The records are
 * kept in State::open so that the destructor and Restart can close every parent handle still open.
 * State's mutex guards the gate, the records and the pauses, but no call to the parent runs under
 * it, and a paused call waits with it released.
 */
#include "lower/memory/gated_volume.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "lower/table/lower_hooks.h"
#include "lower/memory/call_gate.h"
#include "lower/fat_rules/name_matching.h"

namespace {

// The value a gated handle points to; it stays valid until End or ReleaseAll deletes it.
struct GatedHandle {
    GatedVolume::State* state;
    DWORD_PTR parent;  // the parent table's file or search handle
    bool search;
};

}  // namespace

struct GatedVolume::State {
    // Names as the caller spells them: what a fault names is what the filter
    // passes, whatever the parent's rule for case.
    static WString AsSpelled(const WString& name) { return name; }

    LowerHooks parent;
    LowerHooks hooks;
    mutable std::mutex mutex;  // over the gate and the open records
    CallGate gate{AsSpelled};
    std::set<GatedHandle*> open;
    struct Armed {
        LowerEntry entry;
        WString name;
        std::shared_ptr<Pause> pause;
    };
    std::vector<Armed> pauses;

    // The pause armed for this call, if any; it is disarmed. Under mutex.
    std::shared_ptr<Pause> TakePause(LowerEntry entry, std::initializer_list<const WCHAR*> names) {
        for (auto it = pauses.begin(); it != pauses.end(); ++it) {
            // An armed pause with an empty name catches any call of its entry; otherwise one of
            // the call's non-null names must fold to the same form. Only the earliest matching
            // pause is taken, so catching the same call twice needs two pauses.
            const bool named = it->name.empty() || std::any_of(names.begin(), names.end(), [&](const WCHAR* name) {
                                   return name != nullptr && FoldName(name) == FoldName(it->name);
                               });
            if (it->entry == entry && named) {
                std::shared_ptr<Pause> pause = it->pause;
                pauses.erase(it);
                return pause;
            }
        }
        return nullptr;
    }

    // 0 when the call may reach the parent; else the error it fails with,
    // also set as the last error.
    DWORD Admit(LowerEntry entry, std::initializer_list<const WCHAR*> names) {
        // The pause is taken under the mutex but held outside it, so other calls and handles go on
        // while this one waits. The gate is asked only after the pause is released, so its counts
        // and crash point see the call when it resumes.
        std::shared_ptr<Pause> pause;
        {
            std::lock_guard<std::mutex> lock(mutex);
            pause = TakePause(entry, names);
        }
        if (pause) {
            pause->Hold();
        }
        DWORD error;
        {
            std::lock_guard<std::mutex> lock(mutex);
            error = gate.Admit(entry, names.begin(), names.size());
        }
        if (error != 0) {
            SetLastError(error);
        }
        return error;
    }

    HANDLE Track(HANDLE parentHandle, bool search) {
        if (parentHandle == INVALID_HANDLE_VALUE) {
            return INVALID_HANDLE_VALUE;
        }
        // A failed parent open passes through unwrapped, with the parent's last error intact.
        auto* record = new GatedHandle{this, reinterpret_cast<DWORD_PTR>(parentHandle), search};
        std::lock_guard<std::mutex> lock(mutex);
        open.insert(record);
        return reinterpret_cast<HANDLE>(record);
    }

    // Closes the parent handle, past the gate, and forgets the record.
    BOOL Release(GatedHandle* record) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open.erase(record);
        }
        // The parent is closed outside the mutex, and the record is deleted whatever the close
        // returns.
        BOOL closed = record->search ? parent.FindClose(record->parent) : parent.CloseFile(record->parent);
        delete record;
        return closed;
    }

    void ReleaseAll() {
        std::vector<GatedHandle*> records;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Copied under the lock and released outside it, since Release takes the mutex itself.
            records.assign(open.begin(), open.end());
        }
        for (GatedHandle* record : records) {
            Release(record);
        }
    }
};

namespace {

using State = GatedVolume::State;

State* StateOf(DWORD_PTR volume) { return reinterpret_cast<State*>(volume); }

GatedHandle* RecordOf(DWORD_PTR word) {
    // Any other value is taken as a record as it stands.
    if (word == 0 || word == reinterpret_cast<DWORD_PTR>(INVALID_HANDLE_VALUE)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return reinterpret_cast<GatedHandle*>(word);
}

// A volume-level call: through the gate, then to the parent.
template <typename R, typename Call>
R Gated(State* state, LowerEntry entry, std::initializer_list<const WCHAR*> names, R failure, Call call) {
    // Admit has already set the last error when it refuses, and the parent is never reached.
    if (state->Admit(entry, names) != 0) {
        return failure;
    }
    return call(state->parent);
}

// A handle-level call: likewise, with the parent's handle.
template <typename R, typename Call>
R OnHandle(DWORD_PTR word, LowerEntry entry, R failure, Call call) {
    GatedHandle* record = RecordOf(word);
    if (record == nullptr) {
        return failure;
    }
    // Handle calls pass no names to the gate or to the pauses.
    return Gated(record->state, entry, {}, failure,
                 [&](const LowerHooks& parent) { return call(parent, record->parent); });
}

// A close ends its handle whatever the gate decides.
BOOL End(DWORD_PTR word, LowerEntry entry) {
    GatedHandle* record = RecordOf(word);
    if (record == nullptr) {
        return FALSE;
    }
    // The gate is asked first, but the record is released and the parent handle closed whatever it
    // answers, so a refused close still frees the handle; the gate's error then replaces the
    // parent's result.
    DWORD error = record->state->Admit(entry, {});
    BOOL closed = record->state->Release(record);
    if (error != 0) {
        SetLastError(error);
        return FALSE;
    }
    return closed;
}

// Named as the table's slots; kept apart from kernel32's declarations of the
// same names.
namespace entry {

BOOL CreateDirectoryW(DWORD_PTR v, const WCHAR* path, void* security) {
    return Gated(StateOf(v), LowerEntry::CreateDirectoryW, {path}, FALSE,
                 [&](const LowerHooks& p) { return p.CreateDirectoryW(p.lowerVolume, path, security); });
}

BOOL RemoveDirectoryW(DWORD_PTR v, const WCHAR* path) {
    return Gated(StateOf(v), LowerEntry::RemoveDirectoryW, {path}, FALSE,
                 [&](const LowerHooks& p) { return p.RemoveDirectoryW(p.lowerVolume, path); });
}

DWORD GetFileAttributesW(DWORD_PTR v, const WCHAR* name) {
    return Gated(StateOf(v), LowerEntry::GetFileAttributesW, {name}, DWORD{INVALID_FILE_ATTRIBUTES},
                 [&](const LowerHooks& p) { return p.GetFileAttributesW(p.lowerVolume, name); });
}

BOOL SetFileAttributesW(DWORD_PTR v, const WCHAR* name, DWORD attributes) {
    return Gated(StateOf(v), LowerEntry::SetFileAttributesW, {name}, FALSE,
                 [&](const LowerHooks& p) { return p.SetFileAttributesW(p.lowerVolume, name, attributes); });
}

BOOL DeleteFileW(DWORD_PTR v, const WCHAR* name) {
    return Gated(StateOf(v), LowerEntry::DeleteFileW, {name}, FALSE,
                 [&](const LowerHooks& p) { return p.DeleteFileW(p.lowerVolume, name); });
}

BOOL MoveFileW(DWORD_PTR v, const WCHAR* oldName, const WCHAR* newName) {
    // Both names go to the gate and to the pauses, so a fault or pause naming either one applies.
    return Gated(StateOf(v), LowerEntry::MoveFileW, {oldName, newName}, FALSE,
                 [&](const LowerHooks& p) { return p.MoveFileW(p.lowerVolume, oldName, newName); });
}

BOOL DeleteAndRenameFileW(DWORD_PTR v, const WCHAR* destination, const WCHAR* source) {
    return Gated(StateOf(v), LowerEntry::DeleteAndRenameFileW, {destination, source}, FALSE,
                 [&](const LowerHooks& p) { return p.DeleteAndRenameFileW(p.lowerVolume, destination, source); });
}

BOOL GetDiskFreeSpaceW(DWORD_PTR v, const WCHAR* path, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* freeClusters, DWORD* totalClusters) {
    return Gated(StateOf(v), LowerEntry::GetDiskFreeSpaceW, {path}, FALSE, [&](const LowerHooks& p) {
        return p.GetDiskFreeSpaceW(p.lowerVolume, path, sectorsPerCluster, bytesPerSector, freeClusters,
                                   totalClusters);
    });
}

BOOL Notify(DWORD_PTR v, DWORD flags) {
    return Gated(StateOf(v), LowerEntry::Notify, {}, FALSE,
                 [&](const LowerHooks& p) { return p.Notify(p.lowerVolume, flags); });
}

BOOL RegisterFileSystemFunction(DWORD_PTR v, void* callback) {
    return Gated(StateOf(v), LowerEntry::RegisterFileSystemFunction, {}, FALSE,
                 [&](const LowerHooks& p) { return p.RegisterFileSystemFunction(p.lowerVolume, callback); });
}

HANDLE FindFirstFileW(DWORD_PTR v, HANDLE process, const WCHAR* pattern, WIN32_FIND_DATAW* data) {
    State* state = StateOf(v);
    // The parent's search handle is wrapped, so the later FindNextFileW and FindClose calls come
    // back through this table.
    return Gated(state, LowerEntry::FindFirstFileW, {pattern}, INVALID_HANDLE_VALUE, [&](const LowerHooks& p) {
        return state->Track(p.FindFirstFileW(p.lowerVolume, process, pattern, data), true);
    });
}

BOOL FindNextFileW(DWORD_PTR search, WIN32_FIND_DATAW* data) {
    return OnHandle(search, LowerEntry::FindNextFileW, FALSE,
                    [&](const LowerHooks& p, DWORD_PTR h) { return p.FindNextFileW(h, data); });
}

BOOL FindClose(DWORD_PTR search) { return End(search, LowerEntry::FindClose); }

HANDLE CreateFileW(DWORD_PTR v, HANDLE process, const WCHAR* name, DWORD access, DWORD shareMode, void* security,
                   DWORD creation, DWORD flagsAndAttributes, HANDLE templateFile) {
    State* state = StateOf(v);
    // The parent's file handle is wrapped likewise, so every later handle call and the close pass
    // the gate.
    return Gated(state, LowerEntry::CreateFileW, {name}, INVALID_HANDLE_VALUE, [&](const LowerHooks& p) {
        return state->Track(p.CreateFileW(p.lowerVolume, process, name, access, shareMode, security, creation,
                                          flagsAndAttributes, templateFile),
                            false);
    });
}

BOOL ReadFile(DWORD_PTR file, void* buffer, DWORD count, DWORD* done, void* overlapped) {
    if (done != nullptr) {
        *done = 0;  // also when the gate fails the call
    }
    return OnHandle(file, LowerEntry::ReadFile, FALSE,
                    [&](const LowerHooks& p, DWORD_PTR h) { return p.ReadFile(h, buffer, count, done, overlapped); });
}

BOOL ReadFileWithSeek(DWORD_PTR file, void* buffer, DWORD count, DWORD* done, void* overlapped, DWORD offsetLow,
                      DWORD offsetHigh) {
    if (done != nullptr) {
        *done = 0;
    }
    return OnHandle(file, LowerEntry::ReadFileWithSeek, FALSE, [&](const LowerHooks& p, DWORD_PTR h) {
        return p.ReadFileWithSeek(h, buffer, count, done, overlapped, offsetLow, offsetHigh);
    });
}

BOOL WriteFile(DWORD_PTR file, const void* buffer, DWORD count, DWORD* done, void* overlapped) {
    if (done != nullptr) {
        *done = 0;
    }
    return OnHandle(file, LowerEntry::WriteFile, FALSE,
                    [&](const LowerHooks& p, DWORD_PTR h) { return p.WriteFile(h, buffer, count, done, overlapped); });
}

BOOL WriteFileWithSeek(DWORD_PTR file, const void* buffer, DWORD count, DWORD* done, void* overlapped,
                       DWORD offsetLow, DWORD offsetHigh) {
    if (done != nullptr) {
        *done = 0;
    }
    return OnHandle(file, LowerEntry::WriteFileWithSeek, FALSE, [&](const LowerHooks& p, DWORD_PTR h) {
        return p.WriteFileWithSeek(h, buffer, count, done, overlapped, offsetLow, offsetHigh);
    });
}

DWORD SetFilePointer(DWORD_PTR file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
    // A gate failure returns INVALID_SET_FILE_POINTER, the same value the parent returns on its
    // own failure.
    return OnHandle(file, LowerEntry::SetFilePointer, DWORD{INVALID_SET_FILE_POINTER},
                    [&](const LowerHooks& p, DWORD_PTR h) { return p.SetFilePointer(h, distance, distanceHigh, moveMethod); });
}

DWORD GetFileSize(DWORD_PTR file, DWORD* sizeHigh) {
    return OnHandle(file, LowerEntry::GetFileSize, DWORD{INVALID_FILE_SIZE},
                    [&](const LowerHooks& p, DWORD_PTR h) { return p.GetFileSize(h, sizeHigh); });
}

BOOL GetFileInformationByHandle(DWORD_PTR file, BY_HANDLE_FILE_INFORMATION* info) {
    return OnHandle(file, LowerEntry::GetFileInformationByHandle, FALSE,
                    [&](const LowerHooks& p, DWORD_PTR h) { return p.GetFileInformationByHandle(h, info); });
}

BOOL FlushFileBuffers(DWORD_PTR file) {
    return OnHandle(file, LowerEntry::FlushFileBuffers, FALSE,
                    [&](const LowerHooks& p, DWORD_PTR h) { return p.FlushFileBuffers(h); });
}

BOOL GetFileTime(DWORD_PTR file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
    return OnHandle(file, LowerEntry::GetFileTime, FALSE, [&](const LowerHooks& p, DWORD_PTR h) {
        return p.GetFileTime(h, creation, lastAccess, lastWrite);
    });
}

BOOL SetFileTime(DWORD_PTR file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite) {
    return OnHandle(file, LowerEntry::SetFileTime, FALSE, [&](const LowerHooks& p, DWORD_PTR h) {
        return p.SetFileTime(h, creation, lastAccess, lastWrite);
    });
}

BOOL SetEndOfFile(DWORD_PTR file) {
    return OnHandle(file, LowerEntry::SetEndOfFile, FALSE,
                    [&](const LowerHooks& p, DWORD_PTR h) { return p.SetEndOfFile(h); });
}

BOOL DeviceIoControl(DWORD_PTR file, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, void* overlapped) {
    return OnHandle(file, LowerEntry::DeviceIoControl, FALSE, [&](const LowerHooks& p, DWORD_PTR h) {
        return p.DeviceIoControl(h, code, in, inSize, out, outSize, returned, overlapped);
    });
}

BOOL CloseFile(DWORD_PTR file) { return End(file, LowerEntry::CloseFile); }

}  // namespace entry

LowerHooks GatedHooks(State* state) {
    // Copying the whole parent table keeps every slot not set below pointing at the parent's own
    // function.
    LowerHooks table = state->parent;  // words 0, 2 and 30 carried over
    // Each entry then gets the State as its volume argument and calls the parent with the parent's
    // own lowerVolume.
    table.lowerVolume = reinterpret_cast<DWORD_PTR>(state);
    table.CreateDirectoryW = entry::CreateDirectoryW;
    table.RemoveDirectoryW = entry::RemoveDirectoryW;
    table.GetFileAttributesW = entry::GetFileAttributesW;
    table.SetFileAttributesW = entry::SetFileAttributesW;
    table.DeleteFileW = entry::DeleteFileW;
    table.MoveFileW = entry::MoveFileW;
    table.DeleteAndRenameFileW = entry::DeleteAndRenameFileW;
    table.GetDiskFreeSpaceW = entry::GetDiskFreeSpaceW;
    table.Notify = entry::Notify;
    table.RegisterFileSystemFunction = entry::RegisterFileSystemFunction;
    table.FindFirstFileW = entry::FindFirstFileW;
    table.FindNextFileW = entry::FindNextFileW;
    table.FindClose = entry::FindClose;
    table.CreateFileW = entry::CreateFileW;
    table.ReadFile = entry::ReadFile;
    table.ReadFileWithSeek = entry::ReadFileWithSeek;
    table.WriteFile = entry::WriteFile;
    table.WriteFileWithSeek = entry::WriteFileWithSeek;
    table.SetFilePointer = entry::SetFilePointer;
    table.GetFileSize = entry::GetFileSize;
    table.GetFileInformationByHandle = entry::GetFileInformationByHandle;
    table.FlushFileBuffers = entry::FlushFileBuffers;
    table.GetFileTime = entry::GetFileTime;
    table.SetFileTime = entry::SetFileTime;
    table.SetEndOfFile = entry::SetEndOfFile;
    table.DeviceIoControl = entry::DeviceIoControl;
    table.CloseFile = entry::CloseFile;
    return table;
}

}  // namespace

GatedVolume::GatedVolume(const DWORD_PTR* parentHooks) : state_(std::make_unique<State>()) {
    // The parent table is read as raw words, as many as LowerHooks holds.
    std::memcpy(&state_->parent, parentHooks, sizeof(state_->parent));
    state_->hooks = GatedHooks(state_.get());
}

// Closes every parent handle the caller left open before the State goes.
GatedVolume::~GatedVolume() { state_->ReleaseAll(); }

// The table lives in the State, so the pointer is valid as long as this GatedVolume.
const DWORD_PTR* GatedVolume::Hooks() const { return reinterpret_cast<const DWORD_PTR*>(&state_->hooks); }

void GatedVolume::Inject(const Fault& fault) {
    // Faults reach the gate under the same mutex that Admit takes, so an injection never lands in
    // the middle of a gate decision.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->gate.Inject(fault);
}

void GatedVolume::ClearFaults() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->gate.ClearFaults();
}

unsigned long GatedVolume::Injected() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->gate.Injected();
}

void GatedVolume::CrashAfter(unsigned long calls) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->gate.CrashAfter(calls);
}

bool GatedVolume::Crashed() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->gate.Crashed();
}

void GatedVolume::Restart() {
    // Handles are closed first, without going through the gate, so none from before the restart
    // stays open.
    state_->ReleaseAll();
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->gate.Restart();
}

unsigned long GatedVolume::CallCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->gate.Calls();
}

void GatedVolume::Pause::AwaitHeld() {
    std::unique_lock<std::mutex> lock(lock_);
    // Returns once the paused call has reached Hold.
    changed_.wait(lock, [this] { return held_; });
}

void GatedVolume::Pause::Hold() {
    std::unique_lock<std::mutex> lock(lock_);
    // Marks the call as held and wakes AwaitHeld, then blocks the calling thread until Release; if
    // Release came first, it returns at once.
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
}

void GatedVolume::Pause::Release() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        // released_ is set under the lock before the notify, so Hold cannot miss the wakeup.
        released_ = true;
    }
    changed_.notify_all();
}

std::shared_ptr<GatedVolume::Pause> GatedVolume::PauseAt(LowerEntry entry, const WString& name) {
    auto pause = std::make_shared<Pause>();
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Pauses are taken in the order they were armed.
    state_->pauses.push_back(State::Armed{entry, name, pause});
    return pause;
}

size_t GatedVolume::OpenHandles() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Counts the records not yet closed, each an open file or search on the parent.
    return state_->open.size();
}
