// Group commit of flushes: every caller returns only after a flush that
// began after its call, callers that overlap share flushes, a leader among
// other writers gathers their flushes into its own and a lone one does not
// wait, and a failed flush fails every caller it was to serve.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "lower/hostdir/posix/group_flush.h"

namespace {

TEST(GroupFlushTest, EachCallerWaitsForAFlushBegunAfterItsCallAndOverlappingCallersShareFlushes) {
    constexpr int kThreads = 8;
    constexpr int kCallsEach = 40;
    std::atomic<uint64_t> begun{0};
    std::atomic<uint64_t> ended{0};
    GroupFlush flushes([&](int) {
        begun.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ended.fetch_add(1);
        return true;
    });
    std::atomic<int> tooEarly{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < kCallsEach; ++i) {
                const uint64_t before = begun.load();
                EXPECT_TRUE(flushes.Flush(3));
                if (ended.load() < before + 1) {
                    tooEarly.fetch_add(1);
                }
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(tooEarly.load(), 0);
    // Alone, each call would have flushed once; together they share.
    EXPECT_LE(ended.load(), uint64_t{kThreads * kCallsEach / 2});
    EXPECT_GE(ended.load(), uint64_t{kCallsEach});
}

TEST(GroupFlushTest, ALeaderAmongOtherWritersGathersTheirFlushesAndALoneOneFlushesAtOnce) {
    std::atomic<int> flushes{0};
    const auto count = [&](int) {
        flushes.fetch_add(1);
        return true;
    };
    {
        // A window no test outlasts: these calls return only if the leader
        // does not gather, for it is the only file open for writing.
        GroupFlush group(count, std::chrono::hours(1));
        group.WriterOpened();
        group.WriterOpened();
        group.WriterClosed();
        EXPECT_TRUE(group.Flush(3));
        EXPECT_TRUE(group.Flush(3));
        EXPECT_EQ(flushes.load(), 2);
    }
    flushes = 0;
    {
        // Two writers flushing together: whichever leads gathers the other.
        GroupFlush group(count, std::chrono::seconds(2));
        group.WriterOpened();
        group.WriterOpened();
        std::vector<std::thread> writers;
        for (int i = 0; i < 2; ++i) {
            writers.emplace_back([&] { EXPECT_TRUE(group.Flush(3)); });
        }
        for (auto& writer : writers) {
            writer.join();
        }
        EXPECT_EQ(flushes.load(), 1);
    }
}

TEST(GroupFlushTest, AFailedFlushFailsItsCallersWithItsErrorAndTheNextFlushStandsAlone) {
    bool fail = true;
    GroupFlush flushes([&](int) {
        if (fail) {
            errno = EIO;
            return false;
        }
        return true;
    });
    errno = 0;
    EXPECT_FALSE(flushes.Flush(3));
    EXPECT_EQ(errno, EIO);
    fail = false;
    EXPECT_TRUE(flushes.Flush(3));
}

}  // namespace
