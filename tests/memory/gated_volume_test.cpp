// The call gate in front of another volume's table: a failed call does not
// reach the parent, a close ends its handle whatever the gate says, and a
// power loss drops the handles still open.
#include "lower/gate/gated_volume.h"
#include "tests/memory/memory_fixture.h"

namespace {

class GatedVolumeTest : public MemoryVolumeTest {
protected:
    // Members are built in declaration order, so gated_ must stay declared before table_, which is
    // bound to the hook table gated_ exposes over volume_'s hooks. Every call below goes through
    // table_ and so reaches the gate first.
    GatedVolumeTest() : gated_(volume_.Hooks()), table_(*reinterpret_cast<const LowerHooks*>(gated_.Hooks())) {}

    HANDLE OpenGated(const WCHAR* name, DWORD access, DWORD creation) {
        // Opens through the gate on the gate's own volume word, with no sharing, no security
        // attributes and no template file.
        return table_.CreateFileW(table_.lowerVolume, nullptr, name, access, 0, nullptr, creation,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    GatedVolume gated_;
    const LowerHooks& table_;
};

TEST_F(GatedVolumeTest, PassesCallsThroughUntilAFaultFailsOneWithoutReachingTheParent) {
    volume_.EnableLog(true);
    HANDLE file = OpenGated(WIDE("\\f"), GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Starts at 7, so the check below shows the write itself set the count.
    DWORD done = 7;
    ASSERT_TRUE(table_.WriteFile(Word(file), "abc", 3, &done, nullptr));
    EXPECT_EQ(done, 3u);
    // From here the gate fails the next WriteFile with ERROR_DISK_FULL, and the failed call
    // reports zero bytes done.
    gated_.Inject(Fault{1, false, {LowerEntry::WriteFile}, {}, ERROR_DISK_FULL});
    EXPECT_FALSE(table_.WriteFile(Word(file), "def", 3, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(gated_.Injected(), 1u);
    EXPECT_TRUE(table_.CloseFile(Word(file)));
    EXPECT_EQ(volume_.Content(W("\\f")), Bytes("abc"));
    size_t writes = 0;
    for (const LoggedCall& call : volume_.Log()) {
        writes += call.entry == LowerEntry::WriteFile;
    }
    EXPECT_EQ(writes, 1u);  // the failed write never reached the parent
    // The gate counts four calls: the open, both writes (the failed one included) and the close.
    EXPECT_EQ(gated_.CallCount(), 4u);
}

TEST_F(GatedVolumeTest, FaultsNameCallsAsSpelled) {
    volume_.PutFile(W("\\a"), Bytes("x"));
    // This fault is tied to the name \a, so the query on \b below passes through and gets the
    // parent's own error.
    gated_.Inject(Fault{1, true, {}, W("\\a"), ERROR_ACCESS_DENIED});
    EXPECT_EQ(table_.GetFileAttributesW(table_.lowerVolume, WIDE("\\b")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);  // the parent's answer
    EXPECT_FALSE(table_.DeleteFileW(table_.lowerVolume, WIDE("\\a")));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(volume_.Exists(W("\\a")));
}

TEST_F(GatedVolumeTest, AFailedCloseEndsItsHandleAndAPowerLossDropsTheRest) {
    HANDLE closed = OpenGated(WIDE("\\c"), GENERIC_WRITE, CREATE_NEW);
    HANDLE left = OpenGated(WIDE("\\l"), GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    ASSERT_NE(left, INVALID_HANDLE_VALUE);
    // The close is reported as failed, yet the handle is ended in both the parent and the gate, so
    // each still counts only left as open.
    gated_.Inject(Fault{1, false, {LowerEntry::CloseFile}, {}, ERROR_GEN_FAILURE});
    EXPECT_FALSE(table_.CloseFile(Word(closed)));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_EQ(volume_.OpenHandles(), 1u);
    EXPECT_EQ(gated_.OpenHandles(), 1u);

    // A crash after zero more calls makes the very next call fail with ERROR_NOT_READY and marks
    // the gate as crashed.
    gated_.CrashAfter(0);
    EXPECT_FALSE(table_.DeleteFileW(table_.lowerVolume, WIDE("\\c")));
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    EXPECT_TRUE(gated_.Crashed());
    // Restart clears the crash and drops the handle left held, in the gate and the parent alike;
    // the files stay, and the delete below passes through again.
    gated_.Restart();
    EXPECT_FALSE(gated_.Crashed());
    EXPECT_EQ(volume_.OpenHandles(), 0u);
    EXPECT_EQ(gated_.OpenHandles(), 0u);
    EXPECT_TRUE(volume_.Exists(W("\\c")));
    EXPECT_TRUE(table_.DeleteFileW(table_.lowerVolume, WIDE("\\c")));
}

}  // namespace
