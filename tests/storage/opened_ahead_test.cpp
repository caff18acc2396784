// Files opened ahead of a program reading a listing in order: the kernel's
// open of one takes the image made ahead, and every other call on its name
// sees the stored file as if nothing had been opened ahead.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "storage/fuse/packed_images.h"
#include "tests/storage/bridge_fixture.h"

namespace {

class OpenedAheadTest : public MountBridgeTest {
protected:
    static constexpr const char* kNames[] = {"/d/one.txt", "/d/two.txt", "/d/three.txt"};

    void WriteThree() {
        std::filesystem::remove_all(root_ / "d");
        std::filesystem::create_directories(root_ / "d");
        for (const char* name : kNames) {
            WriteWhole(name, Content(name));
        }
    }

    // Lists /d (order_: its files in the listing's order, the host's) and
    // opens the first for reading: the other two are opened ahead. Returns
    // the first one's descriptor, still open.
    fuse_file_info ReadFirst() {
        order_ = Listed("/d");
        EXPECT_EQ(order_.size(), 3u);
        fuse_file_info info = Open(order_[0].c_str(), O_RDONLY);
        AwaitOpenedAhead(2);
        return info;
    }

    // The paths of the files and directories a listing of `directory` gives
    // (readdirplus), in its order.
    std::vector<std::string> Listed(const char* directory) {
        std::vector<std::string> paths;
        for (const std::string& name : ListInOrder(directory)) {
            if (name != "." && name != "..") {
                paths.push_back(std::string(directory) + "/" + name);
            }
        }
        return paths;
    }

    // Reads order[1] onwards, each taking the file opened ahead of it:
    // one fewer is left after each, and none leaves a working copy.
    void ReadTakingTheFilesOpenedAhead(const std::vector<std::string>& order) {
        for (size_t next = 1; next < order.size(); ++next) {
            EXPECT_EQ(ReadWhole(order[next].c_str()), Content(order[next])) << order[next];
            EXPECT_EQ(bridge_->FilesOpenedAhead(), order.size() - 1 - next) << order[next];
        }
        EXPECT_TRUE(WorkingCopies().empty());
    }

    static std::string Content(const std::string& name) {
        std::string content;
        while (content.size() < 200) {
            content += name + " ";
        }
        return content;
    }

    std::set<std::string> WorkingCopies() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root_)) {
            if (entry.path().filename().string().rfind("TMP", 0) == 0) {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    }

    // Waits (at most a minute) until `count` files are opened ahead: the
    // thread opening ahead runs on its own. They hold no lower handle.
    void AwaitOpenedAhead(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (bridge_->FilesOpenedAhead() != count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(bridge_->FilesOpenedAhead(), count);
        EXPECT_EQ(gate_->OpenHandles(), 0u);
    }

    std::vector<std::string> order_;
};

// The kernel's opens of the files opened ahead take the images made, and
// each reads its own content.
TEST_F(OpenedAheadTest, OpensTakeTheFilesOpenedAhead) {
    WriteThree();
    fuse_file_info first = ReadFirst();
    ReadTakingTheFilesOpenedAhead(order_);
    EXPECT_EQ(bridge_->Release(&first), 0);
    EXPECT_TRUE(failures_.TakeAll().empty());
}

// Every call on a name but a stat or an open closes what was opened ahead
// of it first, so that it acts on, and a later open reads, the stored file.
TEST_F(OpenedAheadTest, OtherCallsOnTheNameSeeTheStoredFile) {
    struct Case {
        const char* what;
        std::function<void(MountBridge&, const std::string& path)> call;
        // What an open of the name then reads; empty: the open fails.
        std::function<std::string(const std::string& content)> after;
    };
    const Case cases[] = {
        {"truncate", [](MountBridge& bridge, const std::string& path) { EXPECT_EQ(bridge.Truncate(path.c_str(), 3, nullptr), 0); },
         [](const std::string& content) { return content.substr(0, 3); }},
        {"write", [](MountBridge& bridge, const std::string& path) {
             fuse_file_info info{};
             info.flags = O_WRONLY;
             ASSERT_EQ(bridge.Open(path.c_str(), &info), 0);
             EXPECT_EQ(bridge.Write(path.c_str(), "XY", 2, 0, &info), 2);
             EXPECT_EQ(bridge.Release(&info), 0);
         },
         [](const std::string& content) { return "XY" + content.substr(2); }},
        {"create with O_TRUNC", [](MountBridge& bridge, const std::string& path) {
             fuse_file_info info{};
             info.flags = O_WRONLY | O_CREAT | O_TRUNC;
             ASSERT_EQ(bridge.Create(path.c_str(), 0644, &info), 0);
             EXPECT_EQ(bridge.Write(path.c_str(), "new", 3, 0, &info), 3);
             EXPECT_EQ(bridge.Release(&info), 0);
         },
         [](const std::string&) { return std::string("new"); }},
        {"rename over it", [](MountBridge& bridge, const std::string& path) {
             fuse_file_info info{};
             info.flags = O_WRONLY | O_CREAT | O_TRUNC;
             ASSERT_EQ(bridge.Create("/other.txt", 0644, &info), 0);
             EXPECT_EQ(bridge.Write("/other.txt", "other", 5, 0, &info), 5);
             EXPECT_EQ(bridge.Release(&info), 0);
             EXPECT_EQ(bridge.Rename("/other.txt", path.c_str(), 0), 0);
         },
         [](const std::string&) { return std::string("other"); }},
        {"unlink", [](MountBridge& bridge, const std::string& path) { EXPECT_EQ(bridge.Unlink(path.c_str()), 0); },
         [](const std::string&) { return std::string(); }},
        {"made read-only", [](MountBridge& bridge, const std::string& path) {
             EXPECT_EQ(bridge.ChangeMode(path.c_str(), 0444, nullptr), 0);
             fuse_file_info info{};
             info.flags = O_RDWR;
             EXPECT_EQ(bridge.Open(path.c_str(), &info), -EACCES);
             EXPECT_EQ(bridge.ChangeMode(path.c_str(), 0644, nullptr), 0);
         },
         [](const std::string& content) { return content; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        WriteThree();
        fuse_file_info first = ReadFirst();
        const std::string target = order_[1];
        ASSERT_NO_FATAL_FAILURE(test.call(*bridge_, target));
        const std::string expected = test.after(Content(target));
        if (expected.empty()) {
            fuse_file_info info{};
            info.flags = O_RDONLY;
            EXPECT_NE(bridge_->Open(target.c_str(), &info), 0);
        } else {
            EXPECT_EQ(ReadWhole(target.c_str()), expected);
        }
        EXPECT_EQ(bridge_->Release(&first), 0);
        // A rename holds the whole tree: it closes whatever is still opened ahead.
        EXPECT_EQ(bridge_->Rename("/d", "/e", 0), 0);
        EXPECT_EQ(bridge_->Rename("/e", "/d", 0), 0);
        EXPECT_EQ(bridge_->FilesOpenedAhead(), 0u);
        EXPECT_TRUE(WorkingCopies().empty());
    }
    EXPECT_TRUE(failures_.TakeAll().empty());
}

// The order goes on depth first through the listings known: from the first
// file of one subdirectory, through its other files, back into the parent's
// listing and on into the next subdirectory, whose files are opened ahead.
TEST_F(OpenedAheadTest, TheOrderGoesOnIntoTheNextDirectoryListed) {
    for (const char* name : {"/t/x/1.txt", "/t/x/2.txt", "/t/y/1.txt", "/t/y/2.txt"}) {
        std::filesystem::create_directories((root_ / (name + 1)).parent_path());
        WriteWhole(name, Content(name));
    }
    const std::vector<std::string> top = Listed("/t");
    std::vector<std::string> order = Listed(top[0].c_str());
    for (const std::string& name : Listed(top[1].c_str())) {
        order.push_back(name);
    }
    fuse_file_info first = Open(order[0].c_str(), O_RDONLY);
    AwaitOpenedAhead(3);
    ReadTakingTheFilesOpenedAhead(order);
    EXPECT_EQ(bridge_->Release(&first), 0);
    EXPECT_TRUE(failures_.TakeAll().empty());
}

// Files as large as an image holds are opened ahead too, and the images
// made ahead leave the program's own opens half of the images' room: beside
// the image the program holds, only what fits in the other half is made
// ahead, and the program's open of the file after it makes its own image,
// with no working copy.
TEST_F(OpenedAheadTest, LargeFilesAreOpenedAheadWithinHalfTheRoom) {
    std::filesystem::create_directories(root_ / "large");
    const size_t fit = PackedImages::kHeldAhead / PackedImages::kLargest;
    ASSERT_GE(fit, 2u);
    const auto content = [](const std::string& path) {
        return std::string(PackedImages::kLargest, path[path.size() - 5]);
    };
    for (size_t i = 0; i <= fit; ++i) {
        const std::string name = "/large/" + std::to_string(i) + ".bin";
        WriteWhole(name.c_str(), content(name));
    }
    const std::vector<std::string> order = Listed("/large");
    fuse_file_info first = Open(order[0].c_str(), O_RDONLY);
    AwaitOpenedAhead(fit - 1);
    // Time for the thread to try one more, which the room refuses.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(bridge_->FilesOpenedAhead(), fit - 1);
    for (size_t next = 1; next < order.size(); ++next) {
        fuse_file_info reader = Open(order[next].c_str(), O_RDONLY);
        std::string read(PackedImages::kLargest + 1, '\0');
        read.resize(std::max(bridge_->Read(read.data(), read.size(), 0, &reader), 0));
        EXPECT_TRUE(read == content(order[next])) << order[next] << ": " << read.size() << " bytes";
        EXPECT_EQ(bridge_->Release(&reader), 0);
    }
    EXPECT_EQ(bridge_->FilesOpenedAhead(), 0u);
    EXPECT_TRUE(WorkingCopies().empty());
    EXPECT_EQ(bridge_->Release(&first), 0);
    EXPECT_TRUE(failures_.TakeAll().empty());
}

// Which files an open opens ahead, from the listings alone: only an open in
// the order (of the first file of a listing, or of the file the last open
// said comes next) opens any, and those are the next packed files an image holds
// depth first, as far as the listings known go.
TEST(OpenedAheadOrder, OnlyOpensInTheOrderOpenFilesAhead) {
    using Kind = OpenedAhead::Kind;
    const auto list = [](OpenedAhead& ahead) {
        ahead.Listed(WIDE("\\t"), 1, WIDE("x"), Kind::kDirectory);
        ahead.Listed(WIDE("\\t"), 2, WIDE("a.txt"), Kind::kWorthOpening);
        ahead.Listed(WIDE("\\t"), 3, WIDE("y"), Kind::kDirectory);
        ahead.Listed(WIDE("\\t\\x"), 3, WIDE("1.txt"), Kind::kWorthOpening);
        ahead.Listed(WIDE("\\t\\x"), 4, WIDE("big.bin"), Kind::kFile);
        ahead.Listed(WIDE("\\t\\x"), 5, WIDE("2.txt"), Kind::kWorthOpening);
        ahead.Listed(WIDE("\\t\\y"), 1, WIDE("3.txt"), Kind::kWorthOpening);
    };
    struct Case {
        const char* what;
        std::vector<const WCHAR*> opens;
        std::set<std::string> openedAhead;
    };
    const Case cases[] = {
        {"the first file of a listing", {WIDE("\\t\\x\\1.txt")},
         {"\\t\\x\\2.txt", "\\t\\a.txt", "\\t\\y\\3.txt"}},
        {"the file said to come next, in another spelling", {WIDE("\\t\\x\\1.txt"), WIDE("\\T\\X\\BIG.BIN")},
         {"\\t\\x\\2.txt", "\\t\\a.txt", "\\t\\y\\3.txt"}},
        {"out of order, then the first file of the parent's listing",
         {WIDE("\\t\\x\\2.txt"), WIDE("\\t\\a.txt")}, {"\\t\\y\\3.txt"}},
        {"a file no listing holds, then the last of all", {WIDE("\\t\\z.txt"), WIDE("\\t\\y\\3.txt")}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::mutex lock;
        std::condition_variable changed;
        std::set<std::string> opened;
        {
            OpenedAhead ahead(
                [&](const WString& path) {
                    std::lock_guard<std::mutex> hold(lock);
                    opened.insert(ToUtf8(path));
                    changed.notify_all();
                },
                [](const WString&) {});
            list(ahead);
            for (const WCHAR* path : test.opens) {
                ahead.Opened(path);
            }
            std::unique_lock<std::mutex> hold(lock);
            changed.wait_for(hold, std::chrono::seconds(10), [&] { return opened == test.openedAhead; });
        }
        EXPECT_EQ(opened, test.openedAhead);
    }
}

// A read-only file is opened ahead for reading: an open for writing is
// refused as it would be without, and one for reading takes it.
TEST_F(OpenedAheadTest, AReadOnlyFileOpenedAheadRefusesWriting) {
    WriteThree();
    for (const char* name : kNames) {
        ASSERT_EQ(bridge_->ChangeMode(name, 0444, nullptr), 0);
    }
    fuse_file_info first = ReadFirst();
    fuse_file_info info{};
    info.flags = O_RDWR;
    EXPECT_EQ(bridge_->Open(order_[1].c_str(), &info), -EACCES);
    EXPECT_EQ(ReadWhole(order_[1].c_str()), Content(order_[1]));
    EXPECT_EQ(ReadWhole(order_[2].c_str()), Content(order_[2]));
    EXPECT_EQ(bridge_->Release(&first), 0);
    EXPECT_TRUE(failures_.TakeAll().empty());
}

// The end of the mount with files still opened ahead leaves nothing behind.
TEST_F(OpenedAheadTest, TheEndOfTheMountDropsTheFilesOpenedAhead) {
    WriteThree();
    ReadFirst();
    bridge_.reset();
    EXPECT_TRUE(WorkingCopies().empty());
    EXPECT_EQ(gate_->OpenHandles(), 0u);
    EXPECT_TRUE(failures_.TakeAll().empty());
}

}  // namespace
