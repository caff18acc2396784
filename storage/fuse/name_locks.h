// The bridge's locks on names, so that calls on different files never wait
// for each other while one of them packs or unpacks.
//
// FairSharedLock is a shared lock under which no exclusive holder waits
// behind a stream of shared ones: an `ls` or a rename during a long `cp -r`
// gets its turn. Not recursive: a thread takes each lock once.
//
// NameLocks holds one such lock per key (a folded volume path), made when
// first wanted and dropped when nobody holds or waits for it, so that the
// locks are as many as the names in use.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/utf.h"
#include "storage/fuse/lock_order.h"

class FairSharedLock {
public:
    explicit FairSharedLock(LockRank rank) : rank_(rank) {}

    void lock();
    bool try_lock();
    void unlock();
    void lock_shared();
    void unlock_shared();

    // Whether the calling thread holds the lock exclusively: for the
    // assertions of what a function requires.
    bool HeldExclusivelyHere() const;
    // Returns once `threads` threads wait for the lock, shared or whole: for
    // tests that stage a race at this lock instead of timing it.
    void AwaitWaiting(int threads);

private:
    const LockRank rank_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    int readers_ = 0;
    int waitingReaders_ = 0;
    int waitingWriters_ = 0;
    // Threads in AwaitWaiting: only then does a new waiter notify.
    int awaiting_ = 0;
    bool writer_ = false;
    std::thread::id writerThread_;
};

class NameLocks {
    struct Slot {
        FairSharedLock lock{LockRank::kFile};
        int users = 0;
    };

public:
    // A lock held on one key, released when this goes.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        ~Hold() { Release(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        bool Held() const { return owner_ != nullptr; }

    private:
        friend class NameLocks;
        Hold(NameLocks* owner, std::map<WString, Slot>::iterator slot, bool shared)
            : owner_(owner), slot_(slot), shared_(shared) {}
        void Release();

        NameLocks* owner_ = nullptr;
        std::map<WString, Slot>::iterator slot_;
        bool shared_ = false;
    };

    Hold Shared(const WString& key) { return Take(key, Mode::kShared); }
    Hold Exclusive(const WString& key) { return Take(key, Mode::kExclusive); }
    // The lock if nobody holds it, else an empty Hold at once.
    Hold TryExclusive(const WString& key) { return Take(key, Mode::kTry); }
    // Whether the calling thread holds `key` exclusively.
    bool HeldHere(const WString& key);
    // Returns once `threads` threads wait for the lock of `key` (see
    // FairSharedLock::AwaitWaiting).
    void AwaitWaiting(const WString& key, int threads);

private:
    enum class Mode { kShared, kExclusive, kTry };
    Hold Take(const WString& key, Mode mode);
    void Leave(std::map<WString, Slot>::iterator slot);

    std::mutex lock_;
    // A map, whose nodes stay where they are while others come and go.
    std::map<WString, Slot> slots_;
};
