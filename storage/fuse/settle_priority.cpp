#include "storage/fuse/settle_priority.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>

namespace {

bool SetPolicy(pid_t thread, int policy) {
    const sched_param none{};
    return sched_setscheduler(thread, policy, &none) == 0;
}

// Tried on a thread of its own, left at idle priority as it ends: putting a
// thread back from idle priority needs the right to raise its priority.
bool MayReturnFromIdle() {
    bool may = false;
    std::thread([&may] { may = SetPolicy(0, SCHED_IDLE) && SetPolicy(0, SCHED_OTHER); }).join();
    return may;
}

}  // namespace

SettlePriority::SettlePriority(std::chrono::steady_clock::duration longest, std::chrono::steady_clock::duration calm)
    : longest_(longest), calm_(calm), yields_(MayReturnFromIdle()) {}

SettlePriority::~SettlePriority() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_one();
    if (watchdog_.joinable()) {
        watchdog_.join();
    }
}

void SettlePriority::Watch() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
        if (yielding_.empty()) {
            changed_.wait(hold);
            continue;
        }
        const auto earliest = std::min_element(yielding_.begin(), yielding_.end(), [](const auto& a, const auto& b) {
            return a.second.end < b.second.end;
        });
        // A copy: the entry may go while the watchdog waits.
        const auto end = earliest->second.end;
        if (std::chrono::steady_clock::now() < end) {
            changed_.wait_until(hold, end);
            continue;
        }
        // A yield this long means other work keeps the cores busy, or a
        // large file: every yield ends, back at the normal policy (the only
        // one a yield starts from; each thread keeps its nice value), and
        // none starts for a while. An ended yield is ended again at each
        // bound until its scope is over, for its thread may have gone to
        // idle priority only after it was ended (Yielding).
        const auto now = std::chrono::steady_clock::now();
        bool reached = false;
        for (auto& [thread, yield] : yielding_) {
            reached = reached || !yield.ended;
            SetPolicy(thread, SCHED_OTHER);
            yield.ended = true;
            yield.end = now + longest_;
        }
        if (reached) {
            calmUntil_ = now + calm_;
        }
    }
}

SettlePriority::Yielding::Yielding(SettlePriority& priority) : priority_(priority), thread_(gettid()) {
    if (!priority_.yields_ || sched_getscheduler(0) != SCHED_OTHER) {
        return;
    }
    Yield* yield = nullptr;
    {
        std::lock_guard<std::mutex> hold(priority_.lock_);
        if (std::chrono::steady_clock::now() < priority_.calmUntil_) {
            return;
        }
        // Every yield lasts as long: a new one never ends before those under
        // way, so the watchdog needs waking only when it has none.
        // Started at the first yield, in the process that serves the mount
        // (a mount that goes to the background forks after making the
        // bridge, and a fork keeps no thread but its caller); by a thread at
        // the normal policy, which the watchdog inherits.
        if (!priority_.watchdog_.joinable()) {
            priority_.watchdog_ = std::thread([&watched = priority_] { watched.Watch(); });
        }
        const bool first = priority_.yielding_.empty();
        assert(priority_.yielding_.count(thread_) == 0);  // one scope at a time per thread
        yield = &priority_.yielding_[thread_];
        yield->end = std::chrono::steady_clock::now() + priority_.longest_;
        if (first) {
            priority_.changed_.notify_one();
        }
    }
    yielded_ = true;
    // Outside the lock, which a thread at idle priority never holds: starved
    // there, it would hold up every settle and the watchdog itself. A yield
    // the watchdog ended meanwhile ends at once.
    if (SetPolicy(0, SCHED_IDLE) && yield->ended) {
        SetPolicy(0, SCHED_OTHER);
    }
}

SettlePriority::Yielding::~Yielding() {
    if (!yielded_) {
        return;
    }
    // Back first, so that the lock is taken at the normal policy.
    SetPolicy(0, SCHED_OTHER);
    assert(sched_getscheduler(0) == SCHED_OTHER);
    std::lock_guard<std::mutex> hold(priority_.lock_);
    priority_.yielding_.erase(thread_);
}
