// Group commit: flushes of files that are under way at the same time share
// one flush of the host file system they lie on. The first caller leads.
// When other files are open for writing, their flushes are likely to follow
// (a program copying a tree closes its files one after another, and each
// close packs and flushes a new copy), so the leader first gathers for a few
// milliseconds, and callers that arrive meanwhile are served by its flush.
// Callers that arrive once it has begun wait for the next one. No
// caller returns before a flush that began after its call did has ended, so
// each returns only once what it wrote before the call is durable (or with
// the failure of that flush). A caller alone, with no other file open for
// writing, flushes at once.
//
// On a host that syncs its file systems once (btrfs, ext4) this turns one
// journal commit per file into one per group; where one file system flush
// does not reach the data (see FlushesWholeFileSystem), every file is
// flushed on its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class GroupFlush {
public:
    // How long a leader gathers: long enough for the next few closes
    // of a program copying a tree to join (a small file's close packs in
    // well under a millisecond at level 1), short enough that an fsync made
    // while other files are being written is not held up noticeably.
    static constexpr std::chrono::milliseconds kGathering{5};

    // Flushes with syncfs.
    GroupFlush();
    // `flushAll(fd)`: flushes the whole file system that `fd` lies on; false
    // with errno set when it fails.
    explicit GroupFlush(std::function<bool(int fd)> flushAll,
                        std::chrono::steady_clock::duration window = kGathering);

    // A file of the group's file system was opened for writing, or closed
    // again. A leader that finds one of them open and not in Flush gathers.
    // Every caller of Flush is one of them: a flush needs write access.
    void WriterOpened();
    void WriterClosed();

    // True once everything written through `fd` before the call is durable,
    // as far as the file system's own flush goes; false with errno set when
    // the flush that was to serve the call failed.
    bool Flush(int fd);

private:
    // Whether every file open for writing is in Flush (or none is counted):
    // then a leader has nothing to gather.
    bool AllWritersJoined() const { return writers_ <= callers_; }

    std::function<bool(int)> flushAll_;
    const std::chrono::steady_clock::duration window_;
    std::mutex lock_;
    std::condition_variable ended_;
    // Flushes are numbered from 1 in the order they are claimed; only one is
    // claimed and not ended at a time. Invariant: lastEnded_ <= begun_ <=
    // lastEnded_ + 1, and `gathering_` only while begun_ == lastEnded_ + 1.
    uint64_t begun_ = 0;
    uint64_t lastEnded_ = 0;
    // The claimed flush has not begun flushing: a caller arriving now is
    // served by it.
    bool gathering_ = false;
    int writers_ = 0;  // files open for writing
    int callers_ = 0;  // calls in Flush
    uint64_t lastFailed_ = 0;  // the last flush that failed, 0 for none
    int failedErrno_ = 0;
};

// Whether one flush of the file system `fd` lies on (syncfs) makes durable
// what fsync of each of its files would: not for a FUSE file system, whose
// daemon the kernel does not ask to sync a whole file system.
bool FlushesWholeFileSystem(int fd);
