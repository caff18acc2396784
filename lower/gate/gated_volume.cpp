#include "lower/gate/gated_volume.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <type_traits>
#include <vector>

#include "lower/fat_rules/name_matching.h"
#include "lower/gate/call_gate.h"
#include "lower/table/lower_hooks.h"

namespace {

struct GatedHandle {
    GatedVolume::State* state;
    DWORD_PTR parent;  // the parent table's file or search handle
    bool search;
};

// The name arguments of one call, in order: its const WCHAR* arguments
// (lower_entries.h), two at the most.
class CallNames {
public:
    CallNames() = default;
    template <typename... Args>
    explicit CallNames(const Args&... args) {
        (Take(args), ...);
    }
    const WCHAR* const* begin() const { return names_; }
    const WCHAR* const* end() const { return names_ + count_; }
    size_t size() const { return count_; }

private:
    void Take(const WCHAR* name) { names_[count_++] = name; }
    template <typename Other>
    void Take(const Other&) {}

    const WCHAR* names_[2] = {};
    size_t count_ = 0;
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
    std::shared_ptr<Pause> TakePause(LowerEntry entry, const CallNames& names) {
        for (auto it = pauses.begin(); it != pauses.end(); ++it) {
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
    DWORD Admit(LowerEntry entry, const CallNames& names = CallNames()) {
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
        BOOL closed = record->search ? parent.FindClose(record->parent) : parent.CloseFile(record->parent);
        delete record;
        return closed;
    }

    void ReleaseAll() {
        std::vector<GatedHandle*> records;
        {
            std::lock_guard<std::mutex> lock(mutex);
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
    if (word == 0 || word == reinterpret_cast<DWORD_PTR>(INVALID_HANDLE_VALUE)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return reinterpret_cast<GatedHandle*>(word);
}

// A volume-level call: through the gate, then to the parent.
template <typename R, typename Call>
R Gated(State* state, LowerEntry entry, const CallNames& names, R failure, Call call) {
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
    return Gated(record->state, entry, CallNames(), failure,
                 [&](const LowerHooks& parent) { return call(parent, record->parent); });
}

// A close ends its handle whatever the gate decides.
BOOL End(DWORD_PTR word, LowerEntry entry) {
    GatedHandle* record = RecordOf(word);
    if (record == nullptr) {
        return FALSE;
    }
    DWORD error = record->state->Admit(entry);
    BOOL closed = record->state->Release(record);
    if (error != 0) {
        SetLastError(error);
        return FALSE;
    }
    return closed;
}

constexpr bool IsTransfer(LowerEntry entry) {
    return entry == LowerEntry::ReadFile || entry == LowerEntry::ReadFileWithSeek || entry == LowerEntry::WriteFile ||
           entry == LowerEntry::WriteFileWithSeek;
}

// A transfer stores a count of 0 also when the gate fails it.
template <typename Buffer, typename... Rest>
void ZeroCount(Buffer, DWORD, DWORD* done, Rest...) {
    if (done != nullptr) {
        *done = 0;
    }
}

// The entry point of one slot. Most pass the gate and go to the parent's
// slot of the same name unchanged: a volume-level call with its names, a
// handle-level one with the parent's handle.
template <LowerEntry kEntry, typename Fn = typename LowerEntryTraits<kEntry>::Fn>
struct Forward;

template <LowerEntry kEntry, typename R, typename... Args>
struct Forward<kEntry, R(DWORD_PTR, Args...)> {
    using Traits = LowerEntryTraits<kEntry>;

    static R Call(DWORD_PTR first, Args... args) {
        if constexpr (Traits::kLevel == LowerLevel::Volume) {
            return Gated(StateOf(first), kEntry, CallNames(args...), Traits::Failure(),
                         [&](const LowerHooks& p) { return (p.*Traits::kSlot)(p.lowerVolume, args...); });
        } else {
            if constexpr (IsTransfer(kEntry)) {
                ZeroCount(args...);
            }
            return OnHandle(first, kEntry, Traits::Failure(),
                            [&](const LowerHooks& p, DWORD_PTR h) { return (p.*Traits::kSlot)(h, args...); });
        }
    }
};

// The two that open a handle hand out a record of their own for it.
template <>
struct Forward<LowerEntry::FindFirstFileW> {
    static HANDLE Call(DWORD_PTR v, HANDLE process, const WCHAR* pattern, WIN32_FIND_DATAW* data) {
        State* state = StateOf(v);
        return Gated(state, LowerEntry::FindFirstFileW, CallNames(pattern), INVALID_HANDLE_VALUE,
                     [&](const LowerHooks& p) {
                         return state->Track(p.FindFirstFileW(p.lowerVolume, process, pattern, data), true);
                     });
    }
};

template <>
struct Forward<LowerEntry::CreateFileW> {
    static HANDLE Call(DWORD_PTR v, HANDLE process, const WCHAR* name, DWORD access, DWORD shareMode, void* security,
                       DWORD creation, DWORD flagsAndAttributes, HANDLE templateFile) {
        State* state = StateOf(v);
        return Gated(state, LowerEntry::CreateFileW, CallNames(name), INVALID_HANDLE_VALUE, [&](const LowerHooks& p) {
            return state->Track(p.CreateFileW(p.lowerVolume, process, name, access, shareMode, security, creation,
                                              flagsAndAttributes, templateFile),
                                false);
        });
    }
};

// The two that end a handle end it whatever the gate decides.
template <>
struct Forward<LowerEntry::FindClose> {
    static BOOL Call(DWORD_PTR search) { return End(search, LowerEntry::FindClose); }
};

template <>
struct Forward<LowerEntry::CloseFile> {
    static BOOL Call(DWORD_PTR file) { return End(file, LowerEntry::CloseFile); }
};

LowerHooks GatedHooks(State* state) {
    LowerHooks table = state->parent;  // words 0, 2 and 30 carried over
    table.lowerVolume = reinterpret_cast<DWORD_PTR>(state);
#define MORVANE_GATED_SLOT(word, level, Result, Name, failure, Parameters) table.Name = Forward<LowerEntry::Name>::Call;
    MORVANE_LOWER_ENTRIES(MORVANE_GATED_SLOT)
#undef MORVANE_GATED_SLOT
    return table;
}

}  // namespace

GatedVolume::GatedVolume(const DWORD_PTR* parentHooks) : state_(std::make_unique<State>()) {
    std::memcpy(&state_->parent, parentHooks, sizeof(state_->parent));
    state_->hooks = GatedHooks(state_.get());
}

GatedVolume::~GatedVolume() { state_->ReleaseAll(); }

const DWORD_PTR* GatedVolume::Hooks() const { return reinterpret_cast<const DWORD_PTR*>(&state_->hooks); }

CallGate& GatedVolume::Gate() const { return state_->gate; }

std::mutex& GatedVolume::GateLock() const { return state_->mutex; }

void GatedVolume::DropHandles(std::unique_lock<std::mutex>& lock) {
    // Closing reaches the parent, which is never called under the gate's lock.
    lock.unlock();
    state_->ReleaseAll();
    lock.lock();
}

void GatedVolume::Pause::AwaitHeld() {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [this] { return held_; });
}

void GatedVolume::Pause::Hold() {
    std::unique_lock<std::mutex> lock(lock_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
}

void GatedVolume::Pause::Release() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        released_ = true;
    }
    changed_.notify_all();
}

std::shared_ptr<GatedVolume::Pause> GatedVolume::PauseAt(LowerEntry entry, const WString& name) {
    auto pause = std::make_shared<Pause>();
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->pauses.push_back(State::Armed{entry, name, pause});
    return pause;
}

size_t GatedVolume::OpenHandles() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->open.size();
}
