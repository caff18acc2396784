// The priority of the settles that follow a close. A release packs its file
// on the thread serving it while the program that closed it goes on, and on
// two cores the packing and the program's next requests meet on one core:
// at equal priority the thread woken for a request waits there behind the
// packing, for every request of a copied tree. A settle that yields runs at
// the scheduler's idle priority (SCHED_IDLE), which any request's thread
// preempts at once, and packs on whatever the programs leave of the cores.
//
// A thread at idle priority gets next to nothing while other programs keep
// the cores busy, and whoever waits for its file, or for a lock it holds
// (its name's, or one of the backing file system's own, such as its
// journal's), would wait as long. So no settle yields for longer than a
// bound: when one reaches it, a watchdog thread puts every yielding settle
// back to the priority it had, and no settle yields for a while after.
// Under other load a settle thus waits at most the bound once in that
// while; a large file's settle, which outlasts the bound anyway, packs at
// its own priority.
//
// Only a process that may put a thread back from idle priority (root, or
// CAP_SYS_NICE, or a RLIMIT_NICE that allows its nice value) yields; in any
// other, and for a thread that does not run at the normal policy, Yielding
// changes nothing.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

class SettlePriority {
public:
    // Long enough for a small file's settle, packing and flush included, to
    // end before it (most take a few milliseconds); short enough that no one
    // waits for a starved settle noticeably longer than for the settle.
    static constexpr std::chrono::milliseconds kLongestYield{50};
    // How long no settle yields once one reached the bound.
    static constexpr std::chrono::seconds kCalm{1};

    explicit SettlePriority(std::chrono::steady_clock::duration longest = kLongestYield,
                            std::chrono::steady_clock::duration calm = kCalm);
    // Ends the watchdog; no Yielding may outlive it.
    ~SettlePriority();
    SettlePriority(const SettlePriority&) = delete;
    SettlePriority& operator=(const SettlePriority&) = delete;

    // Whether this process's settles yield at all.
    bool Yields() const { return yields_; }

    // The calling thread yields for the scope's life, or until the watchdog
    // ends its yield; then it is back at its own priority.
    class Yielding {
    public:
        explicit Yielding(SettlePriority& priority);
        ~Yielding();
        Yielding(const Yielding&) = delete;
        Yielding& operator=(const Yielding&) = delete;

    private:
        SettlePriority& priority_;
        const pid_t thread_;
        bool yielded_ = false;
    };

private:
    void Watch();

    const std::chrono::steady_clock::duration longest_;
    const std::chrono::steady_clock::duration calm_;
    const bool yields_;
    // A thread's yield, from its start to the end of its scope: when the
    // watchdog is next due to look at it, and whether it ended it.
    struct Yield {
        std::chrono::steady_clock::time_point end;
        std::atomic<bool> ended{false};
    };

    // Taken by a yielding thread as it registers and unregisters its yield,
    // and by the watchdog as it ends yields; never by a thread at idle
    // priority, which other load may keep from running while it holds it.
    // The watchdog changes the priority of registered threads only, so
    // never of a thread whose scope is over. A leaf: no other lock is taken
    // under it.
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<pid_t, Yield> yielding_;
    std::chrono::steady_clock::time_point calmUntil_;  // no yield starts before it
    bool stopping_ = false;
    std::thread watchdog_;
};
