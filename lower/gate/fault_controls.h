// The fault and crash controls of a volume that consults a call gate: the
// in-memory volume and GatedVolume offer the same ones, written here once.
// Each takes the lock the volume consults its gate under.
#pragma once

#include <mutex>

#include "lower/gate/call_gate.h"

class FaultControls {
public:
    // Fault injection: each armed fault counts its own matching calls.
    void Inject(const Fault& fault);
    void ClearFaults();
    unsigned long Injected() const;  // calls failed by a fault since construction or the last ClearFaults

    // Crash mode: after `calls` more calls carried out (calls not failed by a
    // fault), every call fails with ERROR_NOT_READY and changes nothing.
    // Restart() then drops every open handle and search (what a power loss
    // does) and ends the crash.
    void CrashAfter(unsigned long calls);
    bool Crashed() const;  // the crash point was reached and Restart has not been called since
    void Restart();
    unsigned long CallCount() const;  // calls received since construction

protected:
    FaultControls() = default;
    ~FaultControls() = default;
    FaultControls(const FaultControls&) = delete;
    FaultControls& operator=(const FaultControls&) = delete;

    // The gate, and the lock it is consulted under.
    virtual CallGate& Gate() const = 0;
    virtual std::mutex& GateLock() const = 0;
    // What a power loss drops, before the crash ends: the volume's open
    // handles and searches. Called with the gate's lock held in `lock`,
    // which a volume that closes handles through another table releases
    // meanwhile and takes again.
    virtual void DropHandles(std::unique_lock<std::mutex>& lock) = 0;
};
