// The mount's operations called as FUSE's threads call them, without a
// mount, over a host directory with the filter packing at level 6: what
// they do when calls on one file race, and when the volume refuses a call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/storage/bridge_fixture.h"

namespace {

// A refused unlink (a read-only file) leaves the file where it was, and the
// descriptors open on it keep reading it.
TEST_F(MountBridgeTest, ARefusedUnlinkLeavesOpenDescriptorsWorking) {
    ASSERT_NO_FATAL_FAILURE(WriteWhole("/kept.txt", std::string(3000, 'k')));
    ASSERT_EQ(bridge_->ChangeMode("/kept.txt", 0444, nullptr), 0);
    fuse_file_info reader = Open("/kept.txt", O_RDONLY);

    EXPECT_EQ(bridge_->Unlink("/kept.txt"), -EACCES);
    char buffer[10] = {};
    EXPECT_EQ(bridge_->Read(buffer, sizeof(buffer), 100, &reader), static_cast<int>(sizeof(buffer)));
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string(10, 'k'));
    struct stat status {};
    EXPECT_EQ(bridge_->GetAttributes(nullptr, &status, &reader), 0);
    EXPECT_EQ(status.st_size, 3000);
    EXPECT_EQ(bridge_->Release(&reader), 0);
    EXPECT_EQ(ReadWhole("/kept.txt"), std::string(3000, 'k'));
}

// An open that fails after the filter opened the file (here its O_TRUNC, on
// a read-only file) leaves nothing behind: FUSE sends no release for it, so
// a descriptor kept would serve every later open of the name, with the
// access of the failed one.
TEST_F(MountBridgeTest, AFailedOpenLeavesNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(WriteWhole("/locked.txt", std::string(3000, 'l')));
    ASSERT_EQ(bridge_->ChangeMode("/locked.txt", 0444, nullptr), 0);
    fuse_file_info refused{};
    refused.flags = O_RDONLY | O_TRUNC;
    EXPECT_EQ(bridge_->Open("/locked.txt", &refused), -EACCES);
    ASSERT_EQ(bridge_->ChangeMode("/locked.txt", 0644, nullptr), 0);
    fuse_file_info writer = Open("/locked.txt", O_RDWR);
    EXPECT_EQ(bridge_->Write("/locked.txt", "open", 4, 0, &writer), 4);
    EXPECT_EQ(bridge_->Release(&writer), 0);
    EXPECT_EQ(ReadWhole("/locked.txt"), "open" + std::string(2996, 'l'));
    EXPECT_TRUE(failures_.TakeAll().empty());
}

// A truncate by name that comes while an open of the same name is under
// way acts on the one open file, so neither the truncate nor the open's
// write is lost: the file ends as "AAAA" followed by the rest of its first
// 10 bytes. Staged: the open held in its unpacking, the truncate waiting for
// the file's lock.
TEST_F(MountBridgeTest, ATruncateRacingAnOpenActsOnTheSameFile) {
    ASSERT_NO_FATAL_FAILURE(WriteWhole("/raced.txt", "0123456789" + std::string(5000, 'x')));
    const auto unpacking = gate_->PauseAt(LowerEntry::WriteFile);
    std::thread writer([&] {
        fuse_file_info info = Open("/raced.txt", O_RDWR);
        EXPECT_EQ(bridge_->Write("/raced.txt", "AAAA", 4, 0, &info), 4);
        EXPECT_EQ(bridge_->Release(&info), 0);
    });
    unpacking->AwaitHeld();
    std::thread truncater([&] { EXPECT_EQ(bridge_->Truncate("/raced.txt", 10, nullptr), 0); });
    bridge_->AwaitCallsWaitingForTheFile("/raced.txt", 1);
    unpacking->Release();
    writer.join();
    truncater.join();
    EXPECT_EQ(ReadWhole("/raced.txt"), "AAAA456789");
}

// Writes, truncates and fsyncs on one descriptor from several threads, as a
// multi-threaded program does: what was written before an fsync returned 0
// is kept, and the bridge's own state stays consistent (ThreadSanitizer
// reports any access to it without its lock).
TEST_F(MountBridgeTest, WritesAndFsyncsFromManyThreads) {
    ASSERT_NO_FATAL_FAILURE(WriteWhole("/busy.db", std::string(4096, '.')));
    fuse_file_info info = Open("/busy.db", O_RDWR);
    std::vector<std::thread> threads;
    for (int index = 0; index < 4; ++index) {
        threads.emplace_back([&, index] {
            const std::string page(1024, static_cast<char>('a' + index));
            for (int round = 0; round < 20; ++round) {
                EXPECT_EQ(bridge_->Write("/busy.db", page.data(), page.size(), index * 1024, &info), 1024);
                EXPECT_EQ(bridge_->Sync(&info), 0);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(bridge_->Release(&info), 0);
    std::string stored;
    for (int index = 0; index < 4; ++index) {
        stored += std::string(1024, static_cast<char>('a' + index));
    }
    EXPECT_EQ(ReadWhole("/busy.db"), stored);
    EXPECT_TRUE(failures_.TakeAll().empty());
}

// Calls on one file never wait for the packing of another: a stat, and an
// open, read and close, of a small file, and a listing of their directory,
// go ahead while a release is held in the packing of a large one.
TEST_F(MountBridgeTest, CallsOnOneFileDoNotWaitForAnothersPacking) {
    ASSERT_NO_FATAL_FAILURE(WriteWhole("/small.txt", "small\n"));
    const std::string large(1 << 20, 'L');
    fuse_file_info info{};
    info.flags = O_WRONLY | O_CREAT | O_TRUNC;
    ASSERT_EQ(bridge_->Create("/large.bin", 0644, &info), 0);
    ASSERT_EQ(bridge_->Write("/large.bin", large.data(), large.size(), 0, &info), static_cast<int>(large.size()));
    // The release's first write is one of its new copy's.
    const auto packing = gate_->PauseAt(LowerEntry::WriteFile);
    std::thread releaser([&] { EXPECT_EQ(bridge_->Release(&info), 0); });
    packing->AwaitHeld();
    struct stat status {};
    EXPECT_EQ(bridge_->GetAttributes("/small.txt", &status, nullptr), 0);
    EXPECT_EQ(ReadWhole("/small.txt"), "small\n");
    EXPECT_EQ(List("/"), (std::vector<std::string>{".", "..", "large.bin", "small.txt"}));
    packing->Release();
    releaser.join();
    EXPECT_EQ(bridge_->GetAttributes("/large.bin", &status, nullptr), 0);
    EXPECT_EQ(status.st_size, static_cast<off_t>(large.size()));
    EXPECT_TRUE(failures_.TakeAll().empty());
}

// A listing never misses a file while its stored form is being replaced
// (the filter deletes it, then moves the replacement in), even when the
// replacement ends while the listing's search is under way. Staged: the
// replacement held between its delete and its move, the listing's search
// begun then and held until the replacement has ended.
TEST_F(MountBridgeTest, AListingAlwaysShowsAFileBeingReplaced) {
    ASSERT_NO_FATAL_FAILURE(WriteWhole("/replaced.txt", "0"));
    const auto move = gate_->PauseAt(LowerEntry::MoveFileW, WIDE("\\replaced.txt"));
    std::thread writer([&] { WriteWhole("/replaced.txt", std::string(5000, 'r')); });
    move->AwaitHeld();
    const auto searching = gate_->PauseAt(LowerEntry::FindNextFileW);
    std::vector<std::string> names;
    std::thread lister([&] { names = List("/"); });
    searching->AwaitHeld();
    move->Release();
    writer.join();
    searching->Release();
    lister.join();
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "replaced.txt"}));
    EXPECT_EQ(ReadWhole("/replaced.txt"), std::string(5000, 'r'));
}

// A release that comes while a rename through another spelling moves its
// file takes the lock of the name the file has once the rename is done, so
// that no open of that name comes between the filter's delete and move of
// its settle. Staged at two points: the rename held at its move (it holds
// the whole tree), and the release waiting behind it for the tree, having
// read the file's name before the move. (A settle under the wrong name's
// lock stops at the bridge's assertion in a debug build.)
TEST_F(MountBridgeTest, AReleaseBehindARenameTakesTheLockOfTheNewName) {
    ASSERT_NO_FATAL_FAILURE(WriteWhole("/a.txt", std::string(3000, 'a')));
    fuse_file_info file = Open("/a.txt", O_RDWR);
    ASSERT_EQ(bridge_->Write("/a.txt", "changed", 7, 0, &file), 7);
    const auto move = gate_->PauseAt(LowerEntry::MoveFileW, WIDE("\\b.txt"));
    std::thread renamer([&] { EXPECT_EQ(bridge_->Rename("/A.txt", "/b.txt", 0), 0); });
    move->AwaitHeld();
    std::thread releaser([&] { EXPECT_EQ(bridge_->Release(&file), 0); });
    bridge_->AwaitCallsWaitingForTheTree(1);
    move->Release();
    renamer.join();
    releaser.join();
    EXPECT_EQ(ReadWhole("/b.txt"), "changed" + std::string(2993, 'a'));
    EXPECT_FALSE(std::filesystem::exists(root_ / "a.txt"));
    EXPECT_TRUE(failures_.TakeAll().empty());
}

}  // namespace
