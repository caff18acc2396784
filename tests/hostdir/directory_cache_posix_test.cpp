// The descriptors the volume keeps of the directories it resolved names
// through: kept across calls, bounded, dropped with their directory when the
// volume renames or removes it, and never trusted when someone else changed
// the tree behind the volume: a directory moved out of the root or swapped
// for a link is not reached through its old descriptor.
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "tests/hostdir/hostdir_fixture.h"
#include "platform/last_error.h"

namespace {

class DirectoryCacheTest : public HostDirTest {
protected:
    // What this process's descriptors lead to at or below `path` (a removed
    // directory's with " (deleted)" after its old path).
    static std::vector<std::string> DescriptorsBelow(const fs::path& path) {
        std::vector<std::string> targets;
        const std::string prefix = path.string();
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            char target[4096];
            ssize_t length = readlink(entry.path().c_str(), target, sizeof(target) - 1);
            std::string text(target, length > 0 ? length : 0);
            if (text.compare(0, prefix.size(), prefix) == 0 &&
                (text.size() == prefix.size() || text[prefix.size()] == '/' || text[prefix.size()] == ' ')) {
                targets.push_back(text);
            }
        }
        return targets;
    }
};

TEST_F(DirectoryCacheTest, DirectoriesStayOpenAcrossCallsAndGoWhenTheVolumeMovesOrRemovesThem) {
    struct Case {
        const char* what;
        std::function<bool()> change;
        const char* gone;  // below the root: no descriptor may lead there afterwards
    };
    const Case cases[] = {
        {"directory removed",
         [this] {
             return lower().DeleteFileW(V(), W("\\a\\b\\f.txt").c_str()) &&
                    lower().RemoveDirectoryW(V(), W("\\a\\b").c_str());
         },
         "a/b"},
        {"directory moved", [this] { return lower().MoveFileW(V(), W("\\a\\b").c_str(), W("\\c").c_str()); }, "c"},
        {"ancestor moved", [this] { return lower().MoveFileW(V(), W("\\a").c_str(), W("\\z").c_str()); }, "z"},
        {"case of the ancestor changed", [this] { return lower().MoveFileW(V(), W("\\a").c_str(), W("\\A").c_str()); },
         "A"},
    };
    for (const Case& test : cases) {
        for (const auto& entry : fs::directory_iterator(root_)) {
            fs::remove_all(entry.path());
        }
        fs::create_directories(root_ / "a" / "b");
        WriteHost("root/a/b/f.txt", "inside");
        ASSERT_EQ(Load(W("\\a\\b\\f.txt")), "inside") << test.what;
        ASSERT_EQ(Load(W("\\A\\B\\F.TXT")), "inside") << test.what;
        // One descriptor each for \a and \a\b, whichever spelling reached them.
        EXPECT_EQ(DescriptorsBelow(root_ / "a").size(), 2u) << test.what;
        EXPECT_TRUE(test.change()) << test.what << ": error " << GetLastError();
        EXPECT_EQ(DescriptorsBelow(root_ / test.gone), std::vector<std::string>()) << test.what;
    }
}

TEST_F(DirectoryCacheTest, TheDescriptorsKeptAreBounded) {
    for (int i = 0; i < 400; ++i) {
        std::string directory = "d" + std::to_string(i);
        fs::create_directories(root_ / directory);
        WriteHost("root/" + directory + "/f.txt", directory);
        ASSERT_EQ(Load(W(("\\" + directory + "\\f.txt").c_str())), directory);
    }
    // Beside the root's own descriptor.
    size_t kept = DescriptorsBelow(root_).size() - 1;
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, 128u);
}

// Each change is made on the host, by path, after the volume has resolved a
// name through `\dN` and `\dN\inner`: the names must then lead where the
// tree leads now, and nothing outside the root may be read or changed.
TEST_F(DirectoryCacheTest, ADirectoryChangedBehindTheVolumeIsNeverReachedThroughItsOldDescriptor) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& directory, const fs::path& outside)> change;
        DWORD error;  // of an open through the old name
    };
    const Case cases[] = {
        {"moved out of the root",
         [](const fs::path& directory, const fs::path& outside) { fs::rename(directory, outside); },
         ERROR_PATH_NOT_FOUND},
        {"moved out and replaced by a link to where it went",
         [](const fs::path& directory, const fs::path& outside) {
             fs::rename(directory, outside);
             fs::create_directory_symlink(outside, directory);
         },
         ERROR_ACCESS_DENIED},
        {"its subdirectory moved out and replaced by a link",
         [](const fs::path& directory, const fs::path& outside) {
             fs::rename(directory / "inner", outside);
             fs::create_directory_symlink(outside, directory / "inner");
         },
         ERROR_ACCESS_DENIED},
        {"its subdirectory replaced by a file",
         [](const fs::path& directory, const fs::path& outside) {
             fs::rename(directory / "inner", outside);
             std::ofstream(directory / "inner") << "a file";
         },
         ERROR_PATH_NOT_FOUND},
    };
    int serial = 0;
    for (const Case& test : cases) {
        const std::string name = "d" + std::to_string(serial++);
        fs::create_directories(root_ / name / "inner");
        WriteHost("root/" + name + "/inner/f.txt", kSecret);
        const WString file = W(("\\" + name + "\\inner\\f.txt").c_str());
        const WString inner = W(("\\" + name + "\\inner").c_str());
        ASSERT_EQ(Load(file), kSecret) << test.what;
        test.change(root_ / name, base_ / "sentinel" / ("moved-" + name));
        const auto outside = OutsideSnapshot();
        for (DWORD creation : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS}) {
            EXPECT_EQ(Open(file, GENERIC_READ | GENERIC_WRITE, 0, creation), INVALID_HANDLE_VALUE) << test.what;
            EXPECT_EQ(GetLastError(), test.error) << test.what << " " << creation;
        }
        EXPECT_EQ(Open(inner + W("\\new.txt"), GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE) << test.what;
        EXPECT_EQ(lower().GetFileAttributesW(V(), file.c_str()), INVALID_FILE_ATTRIBUTES) << test.what;
        EXPECT_FALSE(lower().SetFileAttributesW(V(), file.c_str(), FILE_ATTRIBUTE_READONLY)) << test.what;
        EXPECT_FALSE(lower().DeleteFileW(V(), file.c_str())) << test.what;
        EXPECT_FALSE(lower().CreateDirectoryW(V(), (inner + W("\\d")).c_str(), nullptr)) << test.what;
        EXPECT_FALSE(lower().MoveFileW(V(), file.c_str(), W("\\taken.txt").c_str())) << test.what;
        WIN32_FIND_DATAW data;
        EXPECT_EQ(lower().FindFirstFileW(V(), process_, (inner + W("\\*")).c_str(), &data), INVALID_HANDLE_VALUE)
            << test.what;
        EXPECT_EQ(OutsideSnapshot(), outside) << test.what;
    }
    EXPECT_FALSE(fs::exists(root_ / "taken.txt"));
}

// Moved within the root by someone else, and another directory made under
// the old name: the name reaches the new directory's files, not the old's.
TEST_F(DirectoryCacheTest, ANameLeadsToTheDirectoryThatHoldsItNow) {
    fs::create_directories(root_ / "a" / "b");
    WriteHost("root/a/b/f.txt", "old");
    ASSERT_EQ(Load(W("\\a\\b\\f.txt")), "old");
    fs::rename(root_ / "a", root_ / "was-a");
    fs::create_directories(root_ / "a" / "b");
    WriteHost("root/a/b/f.txt", "new");
    EXPECT_EQ(Load(W("\\a\\b\\f.txt")), "new");
    Store(W("\\a\\b\\g.txt"), "written");
    EXPECT_EQ(ReadHost("root/a/b/g.txt"), "written");
    EXPECT_FALSE(fs::exists(root_ / "was-a" / "b" / "g.txt"));
    EXPECT_EQ(Load(W("\\was-a\\b\\f.txt")), "old");
}

// Readers of files below directories that other threads move and remove
// through the volume at the same time: a descriptor is never closed under a
// call that uses it, so a call fails only because its name is not there.
TEST_F(DirectoryCacheTest, DirectoriesMovedAndRemovedWhileOthersResolveThrough) {
    constexpr int kDirectories = 4;
    for (int i = 0; i < kDirectories; ++i) {
        fs::create_directories(root_ / ("d" + std::to_string(i)) / "sub");
        WriteHost("root/d" + std::to_string(i) + "/sub/f.txt", std::to_string(i));
    }
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            for (int round = 0; !done; ++round) {
                const std::string id = std::to_string((round + r) % kDirectories);
                const std::string content = Load(W(("\\d" + id + "\\sub\\f.txt").c_str()));
                if (content != id && !(content == "<refused>" && (GetLastError() == ERROR_PATH_NOT_FOUND ||
                                                                  GetLastError() == ERROR_FILE_NOT_FOUND))) {
                    ++unexpected;
                }
            }
        });
    }
    bool moved = true;
    for (int round = 0; round < 300 && moved; ++round) {
        const std::string id = std::to_string(round % kDirectories);
        const WString directory = W(("\\d" + id).c_str());
        const WString away = W(("\\away" + id).c_str());
        moved = lower().MoveFileW(V(), directory.c_str(), away.c_str()) &&
                lower().CreateDirectoryW(V(), directory.c_str(), nullptr) &&
                lower().RemoveDirectoryW(V(), directory.c_str()) &&
                lower().MoveFileW(V(), away.c_str(), directory.c_str());
    }
    done = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_TRUE(moved) << "error " << GetLastError();
    EXPECT_EQ(unexpected, 0);
    for (int i = 0; i < kDirectories; ++i) {
        EXPECT_EQ(Load(W(("\\d" + std::to_string(i) + "\\sub\\f.txt").c_str())), std::to_string(i));
    }
}

}  // namespace
