// Threads opening, writing and closing the same packed file and files of
// their own through one volume: every stored file afterwards unpacks whole
// to the complete content of one handle.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "tests/filter/filter_fixture.h"

namespace {

std::vector<BYTE> ContentOf(int thread, int round) {
    std::string text;
    for (int i = 0; i < 200 + thread * 37 + round; ++i) {
        text += "thread " + std::to_string(thread) + " round " + std::to_string(round) + "\n";
    }
    return std::vector<BYTE>(text.begin(), text.end());
}

class ConcurrencyTest : public FilterTest {
protected:
    // Each of `threads` threads writes `rounds` contents of its own, whole
    // (open, truncate, write, close), to the name nameOf(thread, round)
    // gives; an open refused because another thread holds the file (share
    // mode 0) is skipped. Returns every content written, with the one the
    // files held before.
    std::set<std::vector<BYTE>> WriteFromThreads(int threads, int rounds,
                                                 const std::function<WString(int, int)>& nameOf) {
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back([this, t, rounds, &nameOf] {
                for (int round = 0; round < rounds; ++round) {
                    const std::vector<BYTE> content = ContentOf(t, round);
                    HANDLE file = Open(nameOf(t, round), GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
                    if (file == INVALID_HANDLE_VALUE) {
                        continue;
                    }
                    DWORD done = 0;
                    MRV_SetEndOfFile(Word(file));
                    MRV_WriteFile(Word(file), content.data(), static_cast<DWORD>(content.size()), &done, nullptr);
                    MRV_CloseFile(Word(file));
                }
            });
        }
        for (std::thread& thread : running) {
            thread.join();
        }
        std::set<std::vector<BYTE>> written = {ContentOf(99, 0)};
        for (int t = 0; t < threads; ++t) {
            for (int round = 0; round < rounds; ++round) {
                written.insert(ContentOf(t, round));
            }
        }
        return written;
    }
};

TEST_F(ConcurrencyTest, SharedAndPrivateFilesStayWhole) {
    lower_.PutFile(W("\\shared"), PackedImage(ContentOf(99, 0)));
    const std::set<std::vector<BYTE>> written = WriteFromThreads(6, 60, [](int thread, int round) {
        return round % 2 == 0 ? W("\\shared") : W("\\own") + W(std::to_string(thread).c_str());
    });
    for (const WString& name : lower_.Files()) {
        EXPECT_TRUE(StoredPacked(name)) << ToUtf8(name);
        EXPECT_EQ(written.count(StoredContent(name)), 1u) << ToUtf8(name);
    }
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_EQ(lower_.OpenHandles(), 0u);
}

// A close takes the name's lock only to replace the stored file, and every
// spelling of a name takes the same lock: threads writing one file under
// three spellings leave it holding one write whole.
TEST_F(ConcurrencyTest, EverySpellingOfANameTakesTurnsWithTheOthers) {
    const WString spellings[] = {W("\\Shared.TXT"), W("\\shared.txt"), W("\\SHARED.txt")};
    lower_.PutFile(W("\\shared.txt"), PackedImage(ContentOf(99, 0)));
    const std::set<std::vector<BYTE>> written =
        WriteFromThreads(6, 40, [&spellings](int thread, int round) { return spellings[(thread + round) % 3]; });
    // One file, spelled as its last replacement spelled it.
    ASSERT_EQ(lower_.Files().size(), 1u);
    EXPECT_TRUE(StoredPacked(W("\\shared.txt")));
    EXPECT_EQ(written.count(StoredContent(W("\\shared.txt"))), 1u);
    EXPECT_EQ(lower_.OpenHandles(), 0u);
}

// A lower volume whose next read, once armed, waits until another thread
// has opened and closed a file of its own: it can only when the close
// reading (packing) holds no lock that the other open needs.
class PackingWithoutLockTest : public FilterTest {
protected:
    PackingWithoutLockTest() {
        LowerHooks table;
        std::memcpy(&table, lower_.Hooks(), sizeof(table));
        realRead_ = table.ReadFile;
        table.ReadFile = &WaitingRead;
        waiting_ = MRV_HookVolume(nullptr, reinterpret_cast<const DWORD_PTR*>(&table));
    }
    ~PackingWithoutLockTest() override { MRV_UnhookVolume(waiting_); }

    static BOOL WaitingRead(DWORD_PTR file, void* buffer, DWORD count, DWORD* done, void* overlapped) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (armed_) {
            armed_ = false;
            reading_ = true;
            changed_.notify_all();
            // Bounded, so that a lock held here fails the test instead of hanging it.
            sawOtherDone_ = changed_.wait_for(lock, std::chrono::seconds(30), [] { return otherDone_; });
        }
        lock.unlock();
        return realRead_(file, buffer, count, done, overlapped);
    }

    static inline ReadFileFn* realRead_ = nullptr;
    static inline std::mutex mutex_;
    static inline std::condition_variable changed_;
    static inline bool armed_ = false;
    static inline bool reading_ = false;
    static inline bool otherDone_ = false;
    static inline bool sawOtherDone_ = false;
    DWORD_PTR waiting_ = 0;
};

TEST_F(PackingWithoutLockTest, AnotherFileOpensAndClosesWhileACloseIsPacking) {
    lower_.PutFile(W("\\a"), PackedImage(ContentOf(1, 1)));
    HANDLE file = MRV_CreateFileW(waiting_, process_, WIDE("\\a"), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    const std::vector<BYTE> content = ContentOf(1, 2);
    ASSERT_TRUE(MRV_WriteFile(Word(file), content.data(), static_cast<DWORD>(content.size()), &done, nullptr));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = true;  // the close's first read is its packing's
        reading_ = otherDone_ = sawOtherDone_ = false;
    }
    std::thread other([this] {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [] { return reading_; });
        }
        const std::vector<BYTE> own = ContentOf(2, 1);
        HANDLE b = MRV_CreateFileW(waiting_, process_, WIDE("\\b"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                   nullptr);
        DWORD written = 0;
        EXPECT_NE(b, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(MRV_WriteFile(Word(b), own.data(), static_cast<DWORD>(own.size()), &written, nullptr));
        EXPECT_TRUE(MRV_CloseFile(Word(b)));
        std::lock_guard<std::mutex> lock(mutex_);
        otherDone_ = true;
        changed_.notify_all();
    });
    EXPECT_TRUE(MRV_CloseFile(Word(file)));
    other.join();
    EXPECT_TRUE(sawOtherDone_) << "the other file waited for the packing";
    EXPECT_EQ(StoredContent(W("\\a")), content);
    EXPECT_EQ(StoredContent(W("\\b")), ContentOf(2, 1));
    EXPECT_TRUE(TemporaryFiles().empty());
}

}  // namespace
