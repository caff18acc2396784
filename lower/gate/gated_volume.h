// A lower table that wraps another lower volume's (the in-memory volume, the
// host directory, any table), in the manner of a VFS shim: every call first
// passes a call gate (the armed faults and the crash point of fault and crash
// sweeps) and, when admitted, goes to the parent table unchanged. So the
// filter's sweeps run over any volume, not only the in-memory one.
//
// A call the gate fails sets the gate's error and does not reach the parent,
// except a CloseFile or FindClose, which ends its handle all the same (as a
// close does on the in-memory volume). Faults and the crash mode are the
// in-memory volume's (fault_controls.h), counted over this table's calls;
// fault names compare as the caller spells them. Restart() ends the crash and
// closes every parent handle still open through this table, as a power loss
// drops them.
//
// Handle words are this table's own records, each naming its parent handle.
// Every entry may be called from many threads; the gate is consulted under a
// lock that the parent call does not hold.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "lower/gate/fault_controls.h"
#include "lower/table/lower_entry.h"
#include "platform/utf.h"

class GatedVolume : public FaultControls {
public:
    explicit GatedVolume(const DWORD_PTR* parentHooks);
    // Closes every parent handle still open through this table.
    ~GatedVolume();
    GatedVolume(const GatedVolume&) = delete;
    GatedVolume& operator=(const GatedVolume&) = delete;

    const DWORD_PTR* Hooks() const;  // the 31-word table; word 1 is this wrapper's word

    size_t OpenHandles() const;  // files and searches open through this table

    // A point where a race is staged: the next call of one entry (with one
    // name among its arguments, or any) is held before it reaches the gate
    // and the parent, on its own thread, until the test lets it go. So a
    // test knows where the other thread is, instead of guessing by time.
    class Pause {
    public:
        // Returns once a call is held here.
        void AwaitHeld();
        // Lets the held call go on (or the next one through, if none is held yet).
        void Release();
        // The gate's side: holds the calling thread until released.
        void Hold();

    private:
        std::mutex lock_;
        std::condition_variable changed_;
        bool held_ = false;
        bool released_ = false;
    };
    // `name` empty: any call of `entry`. Names compare as spelled, without
    // regard to case.
    std::shared_ptr<Pause> PauseAt(LowerEntry entry, const WString& name = WString());

    struct State;

private:
    CallGate& Gate() const override;
    std::mutex& GateLock() const override;
    void DropHandles(std::unique_lock<std::mutex>& lock) override;

    std::unique_ptr<State> state_;
};
