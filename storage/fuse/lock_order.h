// The order of the bridge's locks (written out in mount_bridge.h), checked
// in debug builds: each thread keeps the ranks of the locks it holds, and a
// blocking take of a lock whose rank is not above every rank held fails an
// assertion, on the first run that takes them so, rather than in the one
// interleaving that would deadlock. Release builds keep nothing.
#pragma once

#include <mutex>

enum class LockRank { kListing = 1, kTree, kFile, kOpenFile };

namespace lock_order {

#ifndef NDEBUG
// Before a blocking take: asserts the order.
void Taking(LockRank rank);
// Once taken (after Taking, or after a try that succeeded).
void Taken(LockRank rank);
void Released(LockRank rank);
#else
inline void Taking(LockRank) {}
inline void Taken(LockRank) {}
inline void Released(LockRank) {}
#endif

}  // namespace lock_order

// std::mutex with its rank checked.
class RankedMutex {
public:
    explicit RankedMutex(LockRank rank) : rank_(rank) {}
    void lock() {
        lock_order::Taking(rank_);
        mutex_.lock();
        lock_order::Taken(rank_);
    }
    void unlock() {
        mutex_.unlock();
        lock_order::Released(rank_);
    }

private:
    const LockRank rank_;
    std::mutex mutex_;
};
