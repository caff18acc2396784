// The process's share table: a change of one file's names keeps opens of
// that file out until it is done, and lets opens of every other file in.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "lower/hostdir/posix/share_table.h"
#include "platform/last_error.h"

namespace {

constexpr FileIdentity kChanged{1, 100};
constexpr FileIdentity kOther{1, 200};

// What an open from another thread does while a change is under way: it
// either finishes or is still waiting once the change has had its look.
std::future<bool> OpenFromAnotherThread(const FileIdentity& file) {
    return std::async(std::launch::async, [file] { return AcquireShare(file, GENERIC_READ, FILE_SHARE_READ); });
}

TEST(ShareTableTest, AChangeLetsOpensOfOtherFilesIn) {
    bool otherOpened = false;
    EXPECT_TRUE(UnlessOpen({kChanged}, [&] {
        // A change that waited for this open would never end: the deadline
        // only keeps a failure from hanging the suite.
        std::future<bool> open = OpenFromAnotherThread(kOther);
        otherOpened = open.wait_for(std::chrono::seconds(30)) == std::future_status::ready && open.get();
        return true;
    }));
    EXPECT_TRUE(otherOpened);
    ReleaseShare(kOther, GENERIC_READ, FILE_SHARE_READ);
}

TEST(ShareTableTest, AChangeKeepsOpensOfItsFileOutUntilItIsDone) {
    std::future<bool> open;
    EXPECT_TRUE(UnlessOpen({kChanged}, [&] {
        open = OpenFromAnotherThread(kChanged);
        // Still waiting while the change runs (given a moment to get in).
        EXPECT_EQ(open.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        return true;
    }));
    EXPECT_TRUE(open.get());
    ReleaseShare(kChanged, GENERIC_READ, FILE_SHARE_READ);
}

TEST(ShareTableTest, AnOpenFileIsNotChangedAndTheChangeKeepsItsError) {
    ASSERT_TRUE(AcquireShare(kChanged, GENERIC_READ, FILE_SHARE_READ));
    bool ran = false;
    EXPECT_FALSE(UnlessOpen({kOther, kChanged}, [&] { return ran = true; }));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(ran);
    ReleaseShare(kChanged, GENERIC_READ, FILE_SHARE_READ);

    EXPECT_FALSE(UnlessOpen({kChanged}, [] {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
