// Settles yield at idle priority where the process may put a thread back:
// a yield that ends in time leaves the thread at its own priority; one that
// lasts past the bound ends every yield under way, and none starts until
// the calm after it is over; a process forked after the watch was made
// watches its own yields; a thread not at the normal policy is left alone.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "storage/fuse/settle_priority.h"

namespace {

int Policy() { return sched_getscheduler(0); }

// Whether the calling thread is back at the normal policy within a time no
// test needs (the watchdog's bound is far shorter).
bool BackToNormalSoon() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Policy() != SCHED_OTHER && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Policy() == SCHED_OTHER;
}

// Runs `body` on a thread of its own, whose priority it may change.
template <typename Body>
void OnItsOwnThread(Body body) {
    std::thread(body).join();
}

TEST(SettlePriorityTest, AYieldRunsAtIdlePriorityAndEndsAtTheThreadsOwnNiceValue) {
    SettlePriority priority(std::chrono::hours(1));
    if (!priority.Yields()) {
        GTEST_SKIP() << "this process may not put a thread back from idle priority";
    }
    OnItsOwnThread([&] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, gettid(), 3), 0);
        {
            const SettlePriority::Yielding yielding(priority);
            EXPECT_EQ(Policy(), SCHED_IDLE);
        }
        EXPECT_EQ(Policy(), SCHED_OTHER);
        EXPECT_EQ(getpriority(PRIO_PROCESS, gettid()), 3);
    });
}

TEST(SettlePriorityTest, AYieldThatReachesTheBoundEndsEveryYieldAndNoneStartsUntilTheCalmIsOver) {
    SettlePriority priority(std::chrono::milliseconds(200), std::chrono::hours(1));
    if (!priority.Yields()) {
        GTEST_SKIP() << "this process may not put a thread back from idle priority";
    }
    // Long yields begun at different times: the first to reach the bound
    // ends them all. A short one ends on its own, back at normal priority.
    std::vector<std::thread> settles;
    for (int i = 0; i < 3; ++i) {
        settles.emplace_back([&, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(3 * i));
            const SettlePriority::Yielding yielding(priority);
            EXPECT_EQ(Policy(), SCHED_IDLE);
            EXPECT_TRUE(BackToNormalSoon());
        });
    }
    OnItsOwnThread([&] {
        { const SettlePriority::Yielding yielding(priority); }
        EXPECT_EQ(Policy(), SCHED_OTHER);
    });
    for (auto& settle : settles) {
        settle.join();
    }
    OnItsOwnThread([&] {
        const SettlePriority::Yielding yielding(priority);
        EXPECT_EQ(Policy(), SCHED_OTHER);
    });
}

TEST(SettlePriorityTest, SettlesYieldAgainOnceTheCalmIsOver) {
    SettlePriority priority(std::chrono::milliseconds(20), std::chrono::milliseconds(50));
    if (!priority.Yields()) {
        GTEST_SKIP() << "this process may not put a thread back from idle priority";
    }
    OnItsOwnThread([&] {
        const SettlePriority::Yielding yielding(priority);
        EXPECT_TRUE(BackToNormalSoon());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    OnItsOwnThread([&] {
        const SettlePriority::Yielding yielding(priority);
        EXPECT_EQ(Policy(), SCHED_IDLE);
    });
}

TEST(SettlePriorityTest, AYieldInAProcessForkedAfterwardsIsWatchedThere) {
    // As a mount that goes to the background forks after making its bridge.
    SettlePriority priority(std::chrono::milliseconds(20));
    if (!priority.Yields()) {
        GTEST_SKIP() << "this process may not put a thread back from idle priority";
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool back = false;
        {
            const SettlePriority::Yielding yielding(priority);
            back = BackToNormalSoon();
        }
        _exit(back ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SettlePriorityTest, AThreadNotAtTheNormalPolicyKeepsItsOwn) {
    SettlePriority priority(std::chrono::milliseconds(20));
    OnItsOwnThread([&] {
        const sched_param none{};
        ASSERT_EQ(sched_setscheduler(0, SCHED_BATCH, &none), 0);
        {
            const SettlePriority::Yielding yielding(priority);
            EXPECT_EQ(Policy(), SCHED_BATCH);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        EXPECT_EQ(Policy(), SCHED_BATCH);
    });
}

}  // namespace
