/*
 * Decides each lower call's fate. Admit counts the call and refuses everything once crashed. It
 * then runs the countdown of every armed fault that matches the call. Only when no fault fires
 * does it spend the crash countdown. Inject stores each fault's name already put into the volume's
 * form, so Matches compares formed names on both sides.
 */
#include "lower/gate/call_gate.h"

bool CallGate::Matches(const Armed& armed, LowerEntry entry, const WCHAR* const* names, size_t nameCount) const {
    if (!armed.fault.entries.empty() && armed.fault.entries.count(entry) == 0) {
        return false;
    }
    if (armed.name.empty()) {
        return true;
    }
    for (size_t i = 0; i < nameCount; ++i) {
        if (names[i] != nullptr && form_(names[i]) == armed.name) {
            return true;
        }
    }
    return false;
}

DWORD CallGate::Admit(LowerEntry entry, const WCHAR* const* names, size_t nameCount) {
    // Counted before the crash check, so refused calls still show in Calls().
    ++calls_;
    if (crashed_) {
        return ERROR_NOT_READY;
    }
    DWORD error = 0;
    for (Armed& armed : faults_) {
        if (armed.fault.countdown == 0 || !Matches(armed, entry, names, nameCount)) {
            continue;
        }
        ++armed.seen;
        // With countdown 3, the third matching call fires; a persistent fault also fires on the
        // fourth and later, as seen keeps rising. Every matching fault counts the call, but only
        // the first that fires sets the error.
        bool fires = armed.seen == armed.fault.countdown || (armed.fault.persistent && armed.seen > armed.fault.countdown);
        if (fires && error == 0) {
            error = armed.fault.error;
        }
    }
    if (error != 0) {
        ++injected_;
        return error;
    }
    // A call failed by a fault does not spend the crash countdown: CrashAfter(2) carries out two
    // calls, and the third sets crashed_.
    if (crashArmed_) {
        if (crashIn_ == 0) {
            crashed_ = true;
            return ERROR_NOT_READY;
        }
        --crashIn_;
    }
    return 0;
}

void CallGate::Inject(const Fault& fault) { faults_.push_back(Armed{fault, form_(fault.name)}); }

void CallGate::ClearFaults() {
    faults_.clear();
    injected_ = 0;
}

void CallGate::CrashAfter(unsigned long calls) {
    crashArmed_ = true;
    crashIn_ = calls;
    crashed_ = false;
}

void CallGate::Restart() {
    crashArmed_ = false;
    crashed_ = false;
}
