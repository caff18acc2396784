/*
 * FairSharedLock keeps counts of holders and waiters under one mutex and wakes waiters through one
 * condition variable. A waiting writer holds back every new shared taker, so writers are not
 * starved by readers. NameLocks keeps one such lock per key in a map, each slot counting its
 * users, so that a slot is erased only once nobody holds or awaits it.
 */
#include "storage/fuse/name_locks.h"

#include <utility>

void FairSharedLock::lock() {
    lock_order::Taking(rank_);
    std::unique_lock<std::mutex> guard(lock_);
    // Counted before waiting: from here on new shared takers wait, so the writer gets in once the
    // current readers leave.
    ++waitingWriters_;
    if (awaiting_ > 0) {
        changed_.notify_all();
    }
    // Waits out every holder of either kind.
    changed_.wait(guard, [this] { return !writer_ && readers_ == 0; });
    --waitingWriters_;
    writer_ = true;
    writerThread_ = std::this_thread::get_id();
    lock_order::Taken(rank_);
}

bool FairSharedLock::try_lock() {
    std::lock_guard<std::mutex> guard(lock_);
    // Fails at once when anyone holds the lock; waiting writers alone do not stop it, and it is
    // never counted as a waiter.
    if (writer_ || readers_ != 0) {
        return false;
    }
    writer_ = true;
    writerThread_ = std::this_thread::get_id();
    lock_order::Taken(rank_);
    return true;
}

void FairSharedLock::unlock() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        writer_ = false;
        writerThread_ = std::thread::id();
    }
    lock_order::Released(rank_);
    changed_.notify_all();
}

void FairSharedLock::lock_shared() {
    lock_order::Taking(rank_);
    std::unique_lock<std::mutex> guard(lock_);
    ++waitingReaders_;
    if (awaiting_ > 0) {
        changed_.notify_all();
    }
    // Readers yield to any waiting writer, even while the lock is only shared.
    changed_.wait(guard, [this] { return !writer_ && waitingWriters_ == 0; });
    --waitingReaders_;
    ++readers_;
    lock_order::Taken(rank_);
}

bool FairSharedLock::HeldExclusivelyHere() const {
    std::lock_guard<std::mutex> guard(lock_);
    return writer_ && writerThread_ == std::this_thread::get_id();
}

void FairSharedLock::AwaitWaiting(int threads) {
    std::unique_lock<std::mutex> guard(lock_);
    ++awaiting_;
    changed_.wait(guard, [&] { return waitingReaders_ + waitingWriters_ >= threads; });
    --awaiting_;
}

void FairSharedLock::unlock_shared() {
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        last = --readers_ == 0;
    }
    lock_order::Released(rank_);
    // Only the last reader's leave can let a writer in, so only it notifies.
    if (last) {
        changed_.notify_all();
    }
}

NameLocks::Hold::Hold(Hold&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), slot_(other.slot_), shared_(other.shared_) {}

NameLocks::Hold& NameLocks::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        Release();
        owner_ = std::exchange(other.owner_, nullptr);
        slot_ = other.slot_;
        shared_ = other.shared_;
    }
    return *this;
}

void NameLocks::Hold::Release() {
    if (owner_ == nullptr) {
        return;
    }
    if (shared_) {
        slot_->second.lock.unlock_shared();
    } else {
        slot_->second.lock.unlock();
    }
    // Leave comes after the unlock, since it may erase the slot and its lock.
    std::exchange(owner_, nullptr)->Leave(slot_);
}

NameLocks::Hold NameLocks::Take(const WString& key, Mode mode) {
    std::map<WString, Slot>::iterator slot;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The use is counted under the map's mutex before waiting, so another's Leave cannot erase
        // the slot being waited on.
        slot = slots_.try_emplace(key).first;
        ++slot->second.users;
    }
    switch (mode) {
    case Mode::kShared:
        slot->second.lock.lock_shared();
        break;
    case Mode::kExclusive:
        slot->second.lock.lock();
        break;
    case Mode::kTry:
        if (!slot->second.lock.try_lock()) {
            // A failed try gives its use back and returns an empty Hold.
            Leave(slot);
            return Hold();
        }
        break;
    }
    return Hold(this, slot, mode == Mode::kShared);
}

bool NameLocks::HeldHere(const WString& key) {
    std::lock_guard<std::mutex> guard(lock_);
    auto slot = slots_.find(key);
    // A find, so that asking makes no slot.
    return slot != slots_.end() && slot->second.lock.HeldExclusivelyHere();
}

void NameLocks::AwaitWaiting(const WString& key, int threads) {
    std::map<WString, Slot>::iterator slot;
    {
        // Held meanwhile as by a user, so that the slot stays.
        std::lock_guard<std::mutex> guard(lock_);
        slot = slots_.try_emplace(key).first;
        ++slot->second.users;
    }
    slot->second.lock.AwaitWaiting(threads);
    Leave(slot);
}

void NameLocks::Leave(std::map<WString, Slot>::iterator slot) {
    std::lock_guard<std::mutex> guard(lock_);
    if (--slot->second.users == 0) {
        slots_.erase(slot);
    }
}
