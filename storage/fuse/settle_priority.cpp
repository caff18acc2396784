#include "storage/fuse/settle_priority.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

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
    : longest_(longest), calm_(calm), yields_(MayReturnFromIdle()) {
    if (yields_) {
        watchdog_ = std::thread([this] { Watch(); });
    }
}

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
            return a.second < b.second;
        });
        // A copy: the entry may go while the watchdog waits.
        const auto end = earliest->second;
        if (std::chrono::steady_clock::now() < end) {
            changed_.wait_until(hold, end);
            continue;
        }
        // A yield this long means other work keeps the cores busy, or a
        // large file: every yield ends, back at the normal policy (the only
        // one a yield starts from; each thread keeps its nice value), and
        // none starts for a while.
        for (const auto& yielding : yielding_) {
            SetPolicy(yielding.first, SCHED_OTHER);
        }
        yielding_.clear();
        calmUntil_ = std::chrono::steady_clock::now() + calm_;
    }
}

SettlePriority::Yielding::Yielding(SettlePriority& priority) : priority_(priority), thread_(gettid()) {
    if (!priority_.yields_ || sched_getscheduler(0) != SCHED_OTHER) {
        return;
    }
    std::lock_guard<std::mutex> hold(priority_.lock_);
    if (std::chrono::steady_clock::now() < priority_.calmUntil_ || !SetPolicy(0, SCHED_IDLE)) {
        return;
    }
    yielded_ = true;
    // Every yield lasts as long: a new one never ends before those under way,
    // so the watchdog needs waking only when it has none.
    const bool first = priority_.yielding_.empty();
    priority_.yielding_[thread_] = std::chrono::steady_clock::now() + priority_.longest_;
    if (first) {
        priority_.changed_.notify_one();
    }
}

SettlePriority::Yielding::~Yielding() {
    if (!yielded_) {
        return;
    }
    std::lock_guard<std::mutex> hold(priority_.lock_);
    // Gone from the map when the watchdog has ended the yield already.
    if (priority_.yielding_.erase(thread_) != 0) {
        SetPolicy(0, SCHED_OTHER);
    }
}
