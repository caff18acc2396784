// The fault and crash sweeps over the host directory volume: the filter
// hooked onto a directory of the host through a call gate, and every lower
// call of an open-write-close cycle failed in turn (once, and from then on)
// or made a power loss. Afterwards the stored file holds its old or its new
// content whole, or, only while a replacement's delete has not been followed
// by its move, the new content is whole under a temporary name; no handle
// stays open. (Not on the in-memory volume's fixture: its name rules and the
// host directory's are linked apart.) Also here, a stored file whose name
// differs only in case from another's on the host.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "filter/morvane.h"
#include "filter/packed/packed_format.h"
#include "filter/packed/temporary_name.h"
#include "lower/gate/gated_volume.h"
#include "lower/hostdir/host_directory_volume.h"
#include "tests/filter/program_cycle.h"
#include "tests/support/packed_image.h"
#include "tests/support/sample_content.h"
#include "tests/support/settings_seed.h"

namespace {

namespace fs = std::filesystem;

struct Scenario {
    const char* what;
    bool packedBefore;
    DWORD enable;
    // The program reads the file through, then writes at the end; otherwise
    // it empties the file first.
    bool appends = false;
};

const Scenario kScenarios[] = {
    {"packed, compression on", true, 1},
    {"packed, compression off", true, 0},
    {"plain, compression on", false, 1},
    {"packed, read through and appended to", true, 1, true},
    {"plain, read through and appended to, compression off", false, 0, true},
};

class HostDirSweepTest : public ::testing::Test {
protected:
    HostDirSweepTest() {
        static std::atomic<int> made{0};
        root_ = fs::temp_directory_path() /
                ("morvane-sweep-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 std::to_string(reinterpret_cast<DWORD_PTR>(this)) + "-" + std::to_string(made++));
        fs::create_directories(root_);
        volume_ = HostDirectoryVolume::Open(root_.u8string());
        gated_ = std::make_unique<GatedVolume>(volume_->Hooks());
        filter_ = MRV_HookVolume(nullptr, gated_->Hooks());
    }
    ~HostDirSweepTest() override {
        MRV_UnhookVolume(filter_);
        gated_.reset();
        volume_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    void PutHost(const std::string& name, const std::vector<BYTE>& bytes) {
        std::ofstream out(root_ / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<BYTE> ReadHost(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // What a file holds once unpacked; false for a packed file that does not decode.
    bool Unpacked(const fs::path& path, std::vector<BYTE>* content) {
        std::vector<BYTE> bytes = ReadHost(path);
        if (bytes.size() >= kPackedHeaderSize && IsPackedMagic(bytes.data(), 2)) {
            DWORD stated = DecodeUnpackedLength(bytes.data() + 2);
            content->assign(stated, 0);
            UnpackResult unpacked = UnpackStream(bytes.data() + kPackedHeaderSize,
                                                 static_cast<DWORD>(bytes.size() - kPackedHeaderSize),
                                                 content->data(), stated);
            return unpacked.status == UnpackStatus::kOk && unpacked.produced == stated;
        }
        *content = bytes;
        return true;
    }
    // The volume's folded-name index cannot see a change made on the host
    // within the same tick of the root's clock as one of the volume's own
    // (folded_index.h): a time of the root's own, never given before, shows it.
    void SeeHostChanges() {
        static const fs::file_time_type base = fs::file_time_type::clock::now() - std::chrono::hours(1);
        static int given = 0;
        fs::last_write_time(root_, base - std::chrono::seconds(++given));
    }
    std::vector<fs::path> TemporaryFiles() {
        std::vector<fs::path> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(root_)) {
            if (IsTemporaryName(ToUtf16(entry.path().filename().u8string()))) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    // Empties the root, places the stored file, runs one cycle through the
    // filter and returns what the caller's handle held at its close (what it
    // read is checked on the way).
    std::vector<BYTE> RunCycle(const Scenario& s) {
        for (const fs::directory_entry& entry : fs::directory_iterator(root_)) {
            fs::remove_all(entry.path());
        }
        PutHost("f", s.packedBefore ? PackedImage(old_) : old_);
        SeedSettings(s.enable, 9);
        std::vector<BYTE> handleContent = old_;
        HANDLE file = MRV_CreateFileW(filter_, nullptr, WIDE("\\f"), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            const DWORD_PTR word = reinterpret_cast<DWORD_PTR>(file);
            handleContent = WriteLikeAProgram(word, old_, new_, s.appends);
            MRV_CloseFile(word);
        }
        return handleContent;
    }

    // The stored file holds a whole content, or the new one is whole under a
    // temporary name; nothing stays open.
    void Check(const std::vector<BYTE>& handleContent) {
        EXPECT_EQ(gated_->OpenHandles(), 0u);
        std::vector<BYTE> content;
        if (fs::exists(root_ / "f")) {
            ASSERT_TRUE(Unpacked(root_ / "f", &content)) << "damaged packed file";
            EXPECT_TRUE(content == old_ || content == handleContent || content.empty())
                << "the stored file holds " << content.size() << " bytes of no content";
            return;
        }
        bool kept = false;
        for (const fs::path& name : TemporaryFiles()) {
            kept = kept || (Unpacked(name, &content) && content == handleContent);
        }
        EXPECT_TRUE(kept) << "lost between the delete and the move";
    }

    fs::path root_;
    std::unique_ptr<HostDirectoryVolume> volume_;
    std::unique_ptr<GatedVolume> gated_;
    DWORD_PTR filter_ = 0;
    const std::vector<BYTE> old_ = SampleText(4000);
    const std::vector<BYTE> new_ = SampleBinary(5000);
};

TEST_F(HostDirSweepTest, EveryLowerCallFailedOnceAndFromThenOn) {
    ASSERT_NE(volume_, nullptr);
    for (const Scenario& s : kScenarios) {
        for (bool persistent : {false, true}) {
            unsigned long countdown = 1;
            for (;; ++countdown) {
                SCOPED_TRACE(std::string(s.what) + (persistent ? ", persistent" : ", once") + ", call " +
                             std::to_string(countdown));
                gated_->Inject(Fault{countdown, persistent, {}, {}, ERROR_GEN_FAILURE});
                const std::vector<BYTE> handleContent = RunCycle(s);
                const bool reached = gated_->Injected() > 0;
                gated_->ClearFaults();
                gated_->Restart();
                ASSERT_NO_FATAL_FAILURE(Check(handleContent));
                if (!reached) {
                    break;
                }
            }
            EXPECT_GT(countdown, 10u) << s.what;  // the sweep visited the cycle's calls
        }
    }
}

TEST_F(HostDirSweepTest, EveryLowerCallOfACycleIsAPowerLoss) {
    ASSERT_NE(volume_, nullptr);
    for (const Scenario& s : kScenarios) {
        unsigned long n = 0;
        std::vector<BYTE> handleContent;
        for (;; ++n) {
            SCOPED_TRACE(std::string(s.what) + ", power lost after " + std::to_string(n) + " calls");
            gated_->CrashAfter(n);
            handleContent = RunCycle(s);
            const bool crashed = gated_->Crashed();
            gated_->Restart();
            ASSERT_NO_FATAL_FAILURE(Check(handleContent));
            if (!crashed) {
                break;
            }
        }
        EXPECT_GT(n, 10u) << s.what;
        std::vector<BYTE> content;
        ASSERT_TRUE(Unpacked(root_ / "f", &content));
        EXPECT_EQ(content, handleContent) << s.what;  // the cycle that ran whole
        EXPECT_EQ(content.size(), s.appends ? old_.size() + new_.size() : new_.size()) << s.what;
        EXPECT_TRUE(TemporaryFiles().empty()) << s.what;
    }
}

// With `FOO` beside it, `foo` cannot give up its name: once deleted, the
// name would still reach `FOO`, and the close's move of the new copy into it
// would be refused. An append through the filter is refused at the open
// (reading still works); one opened before `FOO` appeared lands in `foo` when
// it was written there directly, and is dropped at the close when it went
// to a working copy. Never is `foo` gone with its content under a temporary name.
// (Only a host that keeps case, Linux's, can hold the two.)
#ifndef _WIN32
TEST_F(HostDirSweepTest, AFileWithATwinInCaseKeepsItsName) {
    ASSERT_NE(volume_, nullptr);
    const std::vector<BYTE> twin = {'F'};
    const std::string tail = "APPENDED";
    std::vector<BYTE> appended = old_;
    appended.insert(appended.end(), tail.begin(), tail.end());
    auto open = [&](DWORD access) {
        return MRV_CreateFileW(filter_, nullptr, WIDE("\\foo"), access, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    for (bool packed : {false, true}) {
        for (DWORD enable : {0u, 1u}) {
            for (bool twinFirst : {true, false}) {
                SCOPED_TRACE(std::string(packed ? "packed" : "plain") + (enable ? ", compression on" : ", off") +
                             (twinFirst ? ", twin before the open" : ", twin while open"));
                for (const fs::directory_entry& entry : fs::directory_iterator(root_)) {
                    fs::remove_all(entry.path());
                }
                PutHost("foo", packed ? PackedImage(old_) : old_);
                if (twinFirst) {
                    PutHost("FOO", twin);
                }
                SeeHostChanges();
                SeedSettings(enable, 9);
                HANDLE file = open(GENERIC_READ | GENERIC_WRITE);
                if (file != INVALID_HANDLE_VALUE) {
                    EXPECT_FALSE(twinFirst) << "opened for writing";
                    DWORD_PTR word = reinterpret_cast<DWORD_PTR>(file);
                    DWORD done = 0;
                    EXPECT_NE(MRV_SetFilePointer(word, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
                    EXPECT_TRUE(MRV_WriteFile(word, tail.data(), static_cast<DWORD>(tail.size()), &done, nullptr));
                    if (!twinFirst) {
                        PutHost("FOO", twin);
                        SeeHostChanges();
                    }
                    EXPECT_EQ(MRV_CloseFile(word) != FALSE, !packed);
                } else {
                    EXPECT_TRUE(twinFirst);
                    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
                    file = open(GENERIC_READ);
                    ASSERT_NE(file, INVALID_HANDLE_VALUE);
                    DWORD_PTR word = reinterpret_cast<DWORD_PTR>(file);
                    std::vector<BYTE> read(old_.size() + 1);
                    DWORD done = 0;
                    EXPECT_TRUE(MRV_ReadFile(word, read.data(), static_cast<DWORD>(read.size()), &done, nullptr));
                    read.resize(done);
                    EXPECT_EQ(read, old_);
                    EXPECT_TRUE(MRV_CloseFile(word));
                }
                EXPECT_EQ(gated_->OpenHandles(), 0u);
                ASSERT_TRUE(fs::exists(root_ / "foo")) << "taken from its name";
                std::vector<BYTE> content;
                ASSERT_TRUE(Unpacked(root_ / "foo", &content));
                EXPECT_TRUE(content == (!twinFirst && !packed ? appended : old_))
                    << "foo holds " << content.size() << " bytes";
                EXPECT_EQ(ReadHost(root_ / "FOO"), twin);
                EXPECT_TRUE(TemporaryFiles().empty());
            }
        }
    }
}
#endif

}  // namespace
