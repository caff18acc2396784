#include "lower/hostdir/posix/group_flush.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <thread>
#include <utility>

namespace {
// statfs's f_type of a FUSE file system.
constexpr long kFuseMagic = 0x65735546;
}  // namespace

GroupFlush::GroupFlush() : GroupFlush([](int fd) { return syncfs(fd) == 0; }) {}

GroupFlush::GroupFlush(std::function<bool(int fd)> flushAll, std::chrono::steady_clock::duration window)
    : flushAll_(std::move(flushAll)), window_(window) {}

void GroupFlush::WriterOpened() {
    std::lock_guard<std::mutex> hold(lock_);
    ++writers_;
}

void GroupFlush::WriterClosed() {
    std::lock_guard<std::mutex> hold(lock_);
    assert(writers_ > 0);
    --writers_;
}

bool GroupFlush::Flush(int fd) {
    std::unique_lock<std::mutex> hold(lock_);
    ++callers_;
    // A flush that is still gathering begins after this call; one under way
    // may have begun before this call's data was written, the next one has
    // not.
    const uint64_t serving = gathering_ ? begun_ : begun_ + 1;
    while (lastEnded_ < serving) {
        if (begun_ != lastEnded_) {
            ended_.wait(hold);
            continue;
        }
        const uint64_t mine = ++begun_;
        gathering_ = true;
        if (!AllWritersJoined()) {
            // Not cut short when the others join: by then the program that
            // writes them has usually opened the next file, which the window
            // is for.
            hold.unlock();
            std::this_thread::sleep_for(window_);
            hold.lock();
        }
        gathering_ = false;
        hold.unlock();
        const bool flushed = flushAll_(fd);
        const int error = errno;
        hold.lock();
        assert(begun_ == mine && lastEnded_ + 1 == mine);
        lastEnded_ = mine;
        if (!flushed) {
            lastFailed_ = mine;
            failedErrno_ = error;
        }
        ended_.notify_all();
    }
    --callers_;
    // Conservative: a failure of any flush from the serving one on counts,
    // since a waiter cannot tell which of them it saw last.
    if (lastFailed_ >= serving) {
        errno = failedErrno_;
        return false;
    }
    return true;
}

bool FlushesWholeFileSystem(int fd) {
    struct statfs about;
    return fstatfs(fd, &about) == 0 && about.f_type != kFuseMagic;
}
