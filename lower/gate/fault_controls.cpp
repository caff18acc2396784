/*
 * Each control takes the volume's gate lock and then acts on its CallGate, the same lock the
 * volume consults the gate under.
 */
#include "lower/gate/fault_controls.h"

void FaultControls::Inject(const Fault& fault) {
    std::lock_guard<std::mutex> lock(GateLock());
    Gate().Inject(fault);
}

void FaultControls::ClearFaults() {
    std::lock_guard<std::mutex> lock(GateLock());
    Gate().ClearFaults();
}

unsigned long FaultControls::Injected() const {
    std::lock_guard<std::mutex> lock(GateLock());
    return Gate().Injected();
}

void FaultControls::CrashAfter(unsigned long calls) {
    std::lock_guard<std::mutex> lock(GateLock());
    Gate().CrashAfter(calls);
}

bool FaultControls::Crashed() const {
    std::lock_guard<std::mutex> lock(GateLock());
    return Gate().Crashed();
}

void FaultControls::Restart() {
    // A unique_lock, because DropHandles may unlock and relock it around closes; the crash ends
    // only once the handles are dropped.
    std::unique_lock<std::mutex> lock(GateLock());
    DropHandles(lock);
    Gate().Restart();
}

unsigned long FaultControls::CallCount() const {
    std::lock_guard<std::mutex> lock(GateLock());
    return Gate().Calls();
}
