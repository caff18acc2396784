// A mount point inside the backing tree leads to another file system (the
// mount itself, for instance, which hangs when it is entered): no call
// enters it, on the way to a name or at its end. The test mounts in a mount
// namespace of its own, so nothing outlives the process.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <set>
#include <vector>

#include "tests/hostdir/hostdir_fixture.h"
#include "platform/last_error.h"

namespace {

// A bind mount of a file from the same file system differs from its
// directory only in its mount id, which some hosts and emulators (qemu-arm)
// do not report; there only other file systems are told apart.
bool HostReportsMountIds() {
    struct statx host {};
    return statx(AT_FDCWD, "/", 0, STATX_MNT_ID, &host) == 0 && (host.stx_mask & STATX_MNT_ID) != 0 &&
           host.stx_mnt_id != 0;
}

class MountPointTest : public HostDirTest {
protected:
    void SetUp() override {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            GTEST_SKIP() << "no mount namespace here (needs CAP_SYS_ADMIN)";
        }
        fs::create_directories(root_ / "inner");
        ASSERT_EQ(mount("morvane-test", (root_ / "inner").c_str(), "tmpfs", 0, "size=1m"), 0);
        WriteHost("root/inner/secret.txt", kSecret);
        WriteHost("root/plain", "plain");
        WriteHost("root/bound", "covered");
        WriteHost("sentinel/bound.txt", kSecret);
        ASSERT_EQ(mount((base_ / "sentinel" / "bound.txt").c_str(), (root_ / "bound").c_str(), nullptr, MS_BIND,
                        nullptr),
                  0);
        outsideAtStart_ = OutsideSnapshot();
        // Opened afresh inside the new namespace, where the mounts are.
        volume_ = HostDirectoryVolume::Open(root_.u8string());
        ASSERT_TRUE(volume_);
    }
    void TearDown() override {
        umount2((root_ / "bound").c_str(), MNT_DETACH);
        umount2((root_ / "inner").c_str(), MNT_DETACH);
    }
};

TEST_F(MountPointTest, NoCallEntersAnotherMount) {
    std::vector<const char*> names = {"\\inner\\secret.txt", "\\inner\\new.txt", "\\inner"};
    if (HostReportsMountIds()) {
        names.push_back("\\bound");
    }
    for (const char* name : names) {
        ExpectNoCallReaches(W(name));
        WIN32_FIND_DATAW data;
        EXPECT_EQ(lower().FindFirstFileW(V(), process_, W(name).c_str(), &data), INVALID_HANDLE_VALUE) << name;
    }
    EXPECT_EQ(ReadHost("root/inner/secret.txt"), kSecret);
    EXPECT_FALSE(fs::exists(root_ / "inner" / "new.txt"));
    EXPECT_EQ(OutsideSnapshot(), outsideAtStart_);
}

// A directory the volume has already resolved names through, and so keeps a
// descriptor of, is mounted over: the names below it are refused from then on.
TEST_F(MountPointTest, ADirectoryMountedOverOnceUsedIsNotEnteredAfterwards) {
    fs::create_directories(root_ / "later");
    WriteHost("root/later/own.txt", "own");
    ASSERT_EQ(Load(W("\\later\\own.txt")), "own");
    ASSERT_EQ(mount("morvane-test", (root_ / "later").c_str(), "tmpfs", 0, "size=1m"), 0);
    WriteHost("root/later/secret.txt", kSecret);
    for (const char* name : {"\\later\\secret.txt", "\\later\\own.txt", "\\later\\new.txt"}) {
        ExpectNoCallReaches(W(name));
    }
    EXPECT_EQ(ReadHost("root/later/secret.txt"), kSecret);
    EXPECT_FALSE(fs::exists(root_ / "later" / "new.txt"));
    umount2((root_ / "later").c_str(), MNT_DETACH);
    EXPECT_FALSE(fs::exists(root_ / "later" / "new.txt"));
    EXPECT_EQ(ReadHost("root/later/own.txt"), "own");
}

TEST_F(MountPointTest, ListingsLeaveMountPointsOut) {
    std::set<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE search = lower().FindFirstFileW(V(), process_, W("\\*").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        names.insert(ToUtf8(WString(data.cFileName)));
    } while (lower().FindNextFileW(Word(search), &data));
    EXPECT_TRUE(lower().FindClose(Word(search)));
    std::set<std::string> expected{"plain"};
    if (!HostReportsMountIds()) {
        expected.insert("bound");
    }
    EXPECT_EQ(names, expected);
}

}  // namespace
