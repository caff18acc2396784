// The fault and crash sweeps over the host directory volume: the filter
// hooked onto a directory of the host through a call gate, and every lower
// call of an open-write-close cycle failed in turn (once, and from then on)
// or made a power loss. Afterwards the stored file holds its old or its new
// content whole, or, only while a replacement's delete has not been followed
// by its move, the new content is whole under a temporary name; no handle
// stays open. (Not on the in-memory volume's fixture: its name rules and the
// host directory's are linked apart.)
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "filter/morvane.h"
#include "filter/packed/packed_format.h"
#include "filter/packed/temporary_name.h"
#include "lower/hostdir/host_directory_volume.h"
#include "lower/memory/gated_volume.h"
#include "tests/support/packed_image.h"
#include "tests/support/sample_content.h"
#include "tests/support/settings_seed.h"

namespace {

namespace fs = std::filesystem;

struct Scenario {
    const char* what;
    bool packedBefore;
    DWORD enable;
};

const Scenario kScenarios[] = {
    {"packed, compression on", true, 1},
    {"packed, compression off", true, 0},
    {"plain, compression on", false, 1},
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
    // filter and returns what the caller's handle held at its close.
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
            DWORD_PTR word = reinterpret_cast<DWORD_PTR>(file);
            DWORD done = 0;
            if (MRV_SetEndOfFile(word)) {
                handleContent.clear();
            }
            if (MRV_WriteFile(word, new_.data(), static_cast<DWORD>(new_.size()), &done, nullptr)) {
                handleContent = new_;
            }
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
        for (;; ++n) {
            SCOPED_TRACE(std::string(s.what) + ", power lost after " + std::to_string(n) + " calls");
            gated_->CrashAfter(n);
            const std::vector<BYTE> handleContent = RunCycle(s);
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
        EXPECT_EQ(content, new_) << s.what;
        EXPECT_TRUE(TemporaryFiles().empty()) << s.what;
    }
}

}  // namespace
