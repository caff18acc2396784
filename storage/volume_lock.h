// A hold on a backing directory, so that a mount and the morvane command never
// work on one volume at the same time: each keeps temporary files in the
// volume's root that the other would take for orphans, and each keeps share
// modes only among its own opens. A mount holds its volume exclusively for its
// lifetime, as does a command that changes the volume; a command that only
// reads shares it with other readers. Acquire does not wait: a volume held in
// a way that conflicts is reported in use at once (the command's callers
// try again for a moment, for a mount that is ending).
//
// On Linux the hold is an flock of a descriptor of the directory itself
// (nothing is created in the volume), released when the descriptor closes,
// so also when the process dies. On Win32 there is no mount, and the host
// enforces share modes between processes, so holding always succeeds and
// holds nothing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

class VolumeLock {
public:
    enum class Access { kShared, kExclusive };
    enum class Outcome { kAcquired, kInUse, kFailed };

    VolumeLock() = default;
    ~VolumeLock() { Release(); }
    VolumeLock(VolumeLock&& other) noexcept : hold_(std::exchange(other.hold_, kNone)) {}
    VolumeLock& operator=(VolumeLock&& other) noexcept {
        if (this != &other) {
            Release();
            hold_ = std::exchange(other.hold_, kNone);
        }
        return *this;
    }
    VolumeLock(const VolumeLock&) = delete;
    VolumeLock& operator=(const VolumeLock&) = delete;

    // Holds the directory `root` (UTF-8), after letting go of any earlier
    // hold. kInUse when a hold that conflicts exists; kFailed when the
    // directory cannot be held, with the reason in *reason.
    Outcome Acquire(const std::string& root, Access access, std::string* reason);
    bool Held() const { return hold_ != kNone; }
    void Release();

private:
    static constexpr intptr_t kNone = -1;
    // Linux: the directory's descriptor; Win32: 0 while held.
    intptr_t hold_ = kNone;
};
