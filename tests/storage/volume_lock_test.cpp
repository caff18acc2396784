// The hold on a backing directory: readers share it, a mount or a command
// that writes holds it alone, and a conflict is told at once, apart from a
// directory that cannot be held at all.
#include <gtest/gtest.h>

#include <filesystem>

#include "storage/volume_lock.h"

namespace {

using Access = VolumeLock::Access;
using Outcome = VolumeLock::Outcome;

// Gives each test an empty directory of its own to lock, and removes it with everything in it
// after the test.
class VolumeLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name joins the run's random seed and the test's name, so each test in a run, and
        // each run with another seed, locks a directory apart.
        root_ = std::filesystem::temp_directory_path() /
                ("morvane-lock-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Drops the reason text. The missing-directory test calls Acquire itself, because it has to
    // read that text.
    Outcome Take(VolumeLock* lock, Access access) {
        std::string reason;
        return lock->Acquire(root_.string(), access, &reason);
    }

    std::filesystem::path root_;
};

TEST_F(VolumeLockTest, ReadersShareAndAnyWriterIsAlone) {
    struct Case {
        Access held;
        Access wanted;
        Outcome outcome;
    };
    const Case kCases[] = {
        {Access::kShared, Access::kShared, Outcome::kAcquired},
        {Access::kShared, Access::kExclusive, Outcome::kInUse},
        {Access::kExclusive, Access::kShared, Outcome::kInUse},
        {Access::kExclusive, Access::kExclusive, Outcome::kInUse},
    };
    // Both locks go out of scope at the end of each round. The next round's ASSERT on `first`
    // passes only if destroying them ends their holds.
    for (const Case& c : kCases) {
        VolumeLock first;
        ASSERT_EQ(Take(&first, c.held), Outcome::kAcquired);
        VolumeLock second;
        EXPECT_EQ(Take(&second, c.wanted), c.outcome)
            << "held " << static_cast<int>(c.held) << ", wanted " << static_cast<int>(c.wanted);
        EXPECT_EQ(second.Held(), c.outcome == Outcome::kAcquired);
    }
}

TEST_F(VolumeLockTest, TheHoldGoesWithItsLastOwner) {
    VolumeLock moved;
    {
        VolumeLock first;
        ASSERT_EQ(Take(&first, Access::kExclusive), Outcome::kAcquired);
        // Move-assigning hands the hold to `moved`. The moved-from object reports no hold, and its
        // destruction at the closing brace must leave the hold in place.
        moved = std::move(first);
        EXPECT_FALSE(first.Held());
    }
    VolumeLock other;
    EXPECT_EQ(Take(&other, Access::kShared), Outcome::kInUse) << "the moved hold ended with the moved-from object";
    moved.Release();
    // The same object whose Acquire came back kInUse takes the lock now, so a refused Acquire
    // leaves it usable.
    EXPECT_EQ(Take(&other, Access::kExclusive), Outcome::kAcquired);
}

TEST_F(VolumeLockTest, AMissingDirectoryIsAFailureNotInUse) {
    VolumeLock lock;
    std::string reason;
    EXPECT_EQ(lock.Acquire((root_ / "missing").string(), Access::kShared, &reason), Outcome::kFailed);
    // kFailed comes with a reason, which tells it apart from kInUse.
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(lock.Held());
}

}  // namespace
