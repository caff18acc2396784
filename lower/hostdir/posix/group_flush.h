// Group commit: flushes of files that are under way at the same time share
// one flush of the host file system they lie on. The first caller leads and
// flushes; callers that arrive meanwhile wait, and the next leader's flush,
// which begins after all of them had asked, serves them all at once. No
// caller returns before a flush that began after its call did has ended, so
// each returns only once what it wrote before the call is durable (or with
// the failure of that flush).
//
// On a host that syncs its file systems once (btrfs, ext4) this turns one
// journal commit per file into one per group; where one file system flush
// does not reach the data (see FlushesWholeFileSystem), every file is
// flushed on its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class GroupFlush {
public:
    // Flushes with syncfs.
    GroupFlush();
    // `flushAll(fd)`: flushes the whole file system that `fd` lies on; false
    // with errno set when it fails.
    explicit GroupFlush(std::function<bool(int fd)> flushAll);

    // True once everything written through `fd` before the call is durable,
    // as far as the file system's own flush goes; false with errno set when
    // the flush that was to serve the call failed.
    bool Flush(int fd);

private:
    std::function<bool(int)> flushAll_;
    std::mutex lock_;
    std::condition_variable ended_;
    // Flushes are numbered from 1 in the order they begin; only one runs at
    // a time. Invariant: ended_ <= begun_ <= ended_ + 1.
    uint64_t begun_ = 0;
    uint64_t lastEnded_ = 0;
    uint64_t lastFailed_ = 0;  // the last flush that failed, 0 for none
    int failedErrno_ = 0;
};

// Whether one flush of the file system `fd` lies on (syncfs) makes durable
// what fsync of each of its files would: not for a FUSE file system, whose
// daemon the kernel does not ask to sync a whole file system.
bool FlushesWholeFileSystem(int fd);
