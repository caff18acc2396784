/*
 * Builds a volume's state and does the common steps of one call. The constructor finds the state
 * from the first word and holds its mutex for the call object's life. Admit lets the gate rule on
 * the entry and its names, and Log records the call when logging is on.
 */
#include "lower/memory/volume_state.h"

#include "lower/fat_rules/name_matching.h"

MemoryVolume::State::State(const VolumeGeometry& geometry)
    : tree(geometry), handles(Word()), gate(FoldName), hooks{} {}

MemoryVolume::State* MemoryVolume::State::FromWord(DWORD_PTR word) {
    // Any other word is treated as some state's Word(), and VolumeAddress turns it back into that
    // address.
    if (word == 0 || word == reinterpret_cast<DWORD_PTR>(INVALID_HANDLE_VALUE)) {
        return nullptr;
    }
    return reinterpret_cast<State*>(VolumeAddress(word));
}

VolumeCall::VolumeCall(DWORD_PTR first, LowerEntry entry, std::initializer_list<const WCHAR*> names,
                       std::initializer_list<ULONGLONG> numbers)
    : state_(MemoryVolume::State::FromWord(first)), first_(first), entry_(entry) {
    // With no state there is no lock to take. Admit then fails the call with ERROR_INVALID_HANDLE,
    // and Log does nothing.
    if (state_) {
        lock_ = std::unique_lock<std::mutex>(state_->mutex);
    }
    for (const WCHAR* name : names) {
        names_[nameCount_++] = name;
    }
    for (ULONGLONG number : numbers) {
        numbers_[numberCount_++] = number;
    }
}

DWORD VolumeCall::Admit() {
    if (!state_) {
        return ERROR_INVALID_HANDLE;
    }
    return state_->gate.Admit(entry_, names_, nameCount_);
}

void VolumeCall::Log(ULONGLONG result, DWORD error) {
    if (!state_ || !state_->logging) {
        return;
    }
    // A null name is logged as an empty string, so the log keeps one entry per name argument.
    LoggedCall call{entry_, first_, {}, {}, result, error};
    for (size_t i = 0; i < nameCount_; ++i) {
        call.names.push_back(names_[i] ? WString(names_[i]) : WString());
    }
    call.numbers.assign(numbers_, numbers_ + numberCount_);
    state_->log.push_back(std::move(call));
}
