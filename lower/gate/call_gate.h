// Decides, call by call, whether a volume carries a call out or fails it:
// the crash point and the armed faults. Counts what it sees. The in-memory
// volume consults one inside each of its calls; GatedVolume puts one in front
// of any lower table.
#pragma once

#include <set>
#include <vector>

#include "lower/table/lower_entry.h"
#include "platform/last_error.h"
#include "platform/types.h"
#include "platform/utf.h"

// A fault armed by Inject, in the manner of a countdown: the matching call
// that brings the countdown to zero fails, and with `persistent` every
// matching call after it too. A failed call changes nothing (a close still
// ends its handle).
struct Fault {
    unsigned long countdown = 1;      // 1: the next matching call fails; 0: never
    bool persistent = false;          // also every matching call after it
    std::set<LowerEntry> entries;     // empty: every entry
    WString name;                     // non-empty: only calls with this name argument (in the volume's form)
    DWORD error = ERROR_GEN_FAILURE;  // last error the failing call sets
};

class CallGate {
public:
    // The form a fault's name and a call's names are compared in: the
    // volume's own (the in-memory volume folds case; a host directory on
    // Linux compares names as spelled).
    typedef WString (*NameForm)(const WString& name);
    explicit CallGate(NameForm form) : form_(form) {}

    // 0 when the call may go ahead, else the error it fails with. `names`
    // are the call's name arguments (null ones included).
    DWORD Admit(LowerEntry entry, const WCHAR* const* names, size_t nameCount);

    void Inject(const Fault& fault);
    void ClearFaults();
    unsigned long Injected() const { return injected_; }

    void CrashAfter(unsigned long calls);
    bool Crashed() const { return crashed_; }
    void Restart();
    unsigned long Calls() const { return calls_; }

private:
    struct Armed {
        Fault fault;
        WString name;  // in the volume's form
        unsigned long seen = 0;  // matching calls so far
    };
    bool Matches(const Armed& armed, LowerEntry entry, const WCHAR* const* names, size_t nameCount) const;

    NameForm form_;
    std::vector<Armed> faults_;
    unsigned long injected_ = 0;
    unsigned long calls_ = 0;
    bool crashArmed_ = false;
    unsigned long crashIn_ = 0;  // calls still carried out before the crash
    bool crashed_ = false;
};
