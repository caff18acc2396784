// The mount's operations called as FUSE's threads call them, without a
// mount, over a host directory with the filter packing at level 6, every
// lower call passing a call gate where a test may hold one.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lower/gate/gated_volume.h"
#include "storage/fuse/mount_bridge.h"
#include "tests/support/settings_seed.h"

class MountBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SeedSettings(1, 6);
        root_ = std::filesystem::temp_directory_path() /
                ("morvane-bridge-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root_);
        std::string error;
        // Every lower call passes a call gate, where a test may hold one.
        volume_ = FilteredVolume::Open(root_.u8string(), &error, [this](const DWORD_PTR* host) {
            gate_ = std::make_unique<GatedVolume>(host);
            return gate_->Hooks();
        });
        ASSERT_TRUE(volume_) << error;
        bridge_ = std::make_unique<MountBridge>(*volume_, OwnershipOfProcess(), failures_);
    }
    void TearDown() override {
        bridge_.reset();
        volume_.reset();
        gate_.reset();
        std::filesystem::remove_all(root_);
    }

    // open(2) through the bridge; the descriptor's id, or a failure.
    fuse_file_info Open(const char* path, int flags) {
        fuse_file_info info{};
        info.flags = flags;
        EXPECT_EQ(bridge_->Open(path, &info), 0) << path;
        return info;
    }
    void WriteWhole(const char* path, const std::string& content) {
        fuse_file_info info{};
        info.flags = O_WRONLY | O_CREAT | O_TRUNC;
        ASSERT_EQ(bridge_->Create(path, 0644, &info), 0);
        ASSERT_EQ(bridge_->Write(path, content.data(), content.size(), 0, &info), static_cast<int>(content.size()));
        ASSERT_EQ(bridge_->Release(&info), 0);
    }
    std::string ReadWhole(const char* path) {
        fuse_file_info info = Open(path, O_RDONLY);
        std::string content(2 << 20, '\0');
        const int done = bridge_->Read(content.data(), content.size(), 0, &info);
        EXPECT_GE(done, 0);
        EXPECT_EQ(bridge_->Release(&info), 0);
        content.resize(done < 0 ? 0 : done);
        return content;
    }

    // A listing through the bridge, as the kernel reads it (readdirplus), in
    // its order; List sorts it.
    std::vector<std::string> ListInOrder(const char* path) {
        auto collect = [](void* buffer, const char* name, const struct stat*, off_t, fuse_fill_dir_flags) {
            static_cast<std::vector<std::string>*>(buffer)->push_back(name);
            return 0;
        };
        fuse_file_info directory{};
        EXPECT_EQ(bridge_->OpenDirectory(path, &directory), 0);
        std::vector<std::string> names;
        EXPECT_EQ(bridge_->ReadDirectory(path, &names, collect, 0, &directory, true), 0);
        EXPECT_EQ(bridge_->ReleaseDirectory(&directory), 0);
        return names;
    }
    std::vector<std::string> List(const char* path) {
        std::vector<std::string> names = ListInOrder(path);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path root_;
    SettleFailures failures_{SettleFailures::Destination::kStderr};
    // Declared before the volume, which calls through it until it goes.
    std::unique_ptr<GatedVolume> gate_;
    std::unique_ptr<FilteredVolume> volume_;
    std::unique_ptr<MountBridge> bridge_;
};
