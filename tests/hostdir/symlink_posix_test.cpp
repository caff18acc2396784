// Symbolic links, special files and hard links in the tree on Linux: no link
// is followed, no special file is listed or opened, also while a directory is
// swapped for a link meanwhile; a file with a second name is not written.
#include <fcntl.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "tests/hostdir/hostdir_fixture.h"
#include "platform/last_error.h"

namespace {

// Swaps two entries of the tree (a directory and a link out of it),
// atomically and over and over, on a thread of its own until stopped.
class Swapper {
public:
    Swapper(const fs::path& one, const fs::path& other)
        : thread_([this, one = one.string(), other = other.string()] {
              while (!done_) {
                  if (renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0) {
                      ++swaps_;
                  }
              }
          }) {}
    ~Swapper() { Stop(); }
    int Swaps() const { return swaps_; }
    void Stop() {
        done_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<int> swaps_{0};
    std::thread thread_;
};

class SymlinkTest : public HostDirTest {
protected:
    SymlinkTest() {
        fs::create_directory_symlink(base_ / "sentinel", root_ / "out");
        fs::create_symlink(base_ / "sentinel" / "secret.txt", root_ / "secret.txt");
        fs::create_symlink(base_ / "sentinel" / "created.txt", root_ / "dangling.txt");
        fs::create_directory_symlink("..", root_ / "up");
        mkfifo((root_ / "fifo").c_str(), 0666);
        WriteHost("root/plain", "plain");
    }
};

TEST_F(SymlinkTest, NoEntryFollowsALinkOrOpensASpecialFile) {
    const char* names[] = {"\\out\\secret.txt", "\\out\\inner\\secret.txt", "\\out\\new.txt", "\\up\\sentinel\\secret.txt",
                           "\\secret.txt",      "\\dangling.txt",          "\\out",          "\\fifo"};
    for (const char* name : names) {
        WString wide = W(name);
        ExpectNoCallReaches(wide);
        EXPECT_FALSE(lower().MoveFileW(V(), W("\\plain").c_str(), (wide + W("\\plain")).c_str())) << name;
        EXPECT_FALSE(lower().DeleteAndRenameFileW(V(), wide.c_str(), W("\\plain").c_str())) << name;
    }
    EXPECT_EQ(OutsideSnapshot(), outsideAtStart_);
    EXPECT_FALSE(fs::exists(base_ / "sentinel" / "created.txt"));
    EXPECT_EQ(ReadHost("root/plain"), "plain");
    struct stat secret {};
    ASSERT_EQ(stat((base_ / "sentinel" / "secret.txt").c_str(), &secret), 0);
    EXPECT_NE(secret.st_mode & S_IWUSR, 0u);
}

// Opening a device node, a FIFO or a socket can act (a tape rewinds, a FIFO
// wakes its reader): each is inspected without being opened, and refused.
TEST_F(SymlinkTest, SpecialFilesAreNeverOpenedToAct) {
    ASSERT_EQ(mknod((root_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "mknod needs root";
    int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = (root_ / "sock").string();
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const char* special : {"fifo", "null", "sock"}) {
        ASSERT_GE(inotify_add_watch(watch, (root_ / special).c_str(), IN_OPEN), 0) << special;
    }
    for (const char* special : {"\\fifo", "\\null", "\\sock"}) {
        for (DWORD creation : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
            for (DWORD access : {DWORD{GENERIC_READ}, DWORD{GENERIC_READ | GENERIC_WRITE}}) {
                EXPECT_EQ(Open(W(special), access, 0, creation), INVALID_HANDLE_VALUE) << special;
                EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << special << " " << creation;
            }
        }
        EXPECT_EQ(lower().GetFileAttributesW(V(), W(special).c_str()), INVALID_FILE_ATTRIBUTES) << special;
        EXPECT_FALSE(lower().SetFileAttributesW(V(), W(special).c_str(), FILE_ATTRIBUTE_READONLY)) << special;
    }
    char events[4096];
    EXPECT_EQ(read(watch, events, sizeof(events)), -1) << "a special file was opened";
    close(watch);
    close(server);
}

// A second name of a file may lie outside the root: a write through the
// volume would change the file outside too, and so would its mode.
TEST_F(SymlinkTest, AFileWithAnotherNameIsReadButNeverWritten) {
    ASSERT_EQ(link((base_ / "sentinel" / "secret.txt").c_str(), (root_ / "linked").c_str()), 0);
    for (DWORD creation : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        EXPECT_EQ(Open(W("\\linked"), GENERIC_WRITE, 0, creation), INVALID_HANDLE_VALUE) << creation;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << creation;
    }
    EXPECT_EQ(Open(W("\\linked"), GENERIC_READ, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(lower().SetFileAttributesW(V(), W("\\linked").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Load(W("\\linked")), kSecret);
    EXPECT_EQ(OutsideSnapshot(), outsideAtStart_);
    struct stat secret {};
    ASSERT_EQ(stat((base_ / "sentinel" / "secret.txt").c_str(), &secret), 0);
    EXPECT_NE(secret.st_mode & S_IWUSR, 0u);
    // Deleting the name inside leaves the file outside as it was.
    EXPECT_TRUE(lower().DeleteFileW(V(), W("\\linked").c_str()));
    EXPECT_EQ(OutsideSnapshot(), outsideAtStart_);
}

TEST_F(SymlinkTest, ListingsShowOnlyFilesAndDirectories) {
    WIN32_FIND_DATAW data;
    HANDLE search = lower().FindFirstFileW(V(), process_, W("\\*").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::vector<WString> names{data.cFileName};
    while (lower().FindNextFileW(Word(search), &data)) {
        names.push_back(data.cFileName);
    }
    EXPECT_TRUE(lower().FindClose(Word(search)));
    EXPECT_EQ(names, std::vector<WString>{W("plain")});
}

TEST_F(SymlinkTest, HostNamesTheVolumeCannotSpellAreNotListed) {
    fs::create_directories(root_ / "odd");
    WriteHost("root/odd/back\\slash", "");
    WriteHost("root/odd/colon:", "");
    WriteHost("root/odd/trailing.", "");
    WriteHost("root/odd/not-utf8-\xff", "");
    WriteHost("root/odd/ok", "");
    WIN32_FIND_DATAW data;
    HANDLE search = lower().FindFirstFileW(V(), process_, W("\\odd\\*").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WString(data.cFileName), W("ok"));
    EXPECT_FALSE(lower().FindNextFileW(Word(search), &data));
    EXPECT_TRUE(lower().FindClose(Word(search)));
}

// One thread swaps a directory of the tree with a link out of it, atomically
// and over and over, while another works through the name; the link must
// never be followed: nothing is created outside, the secret is never read.
TEST_F(SymlinkTest, ADirectorySwappedForALinkNeverLeadsOut) {
    fs::create_directories(root_ / "flip");
    fs::create_directory_symlink(base_ / "sentinel", root_ / "flop");
    WriteHost("sentinel/victim.txt", kSecret);
    outsideAtStart_ = OutsideSnapshot();
    Swapper swapper(root_ / "flip", root_ / "flop");
    int opened = 0;
    for (int round = 0; round < 3000 || swapper.Swaps() < 100; ++round) {
        for (const char* name : {"\\flip\\victim.txt", "\\flop\\victim.txt"}) {
            HANDLE file = Open(W(name), GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
            if (file != INVALID_HANDLE_VALUE) {
                ++opened;
                std::string content = ReadRest(file);
                EXPECT_EQ(content.find(kSecret), std::string::npos);
                Write(file, "written inside");
                Close(file);
                lower().DeleteFileW(V(), W(name).c_str());
            }
            lower().SetFileAttributesW(V(), W(name).c_str(), FILE_ATTRIBUTE_READONLY);
            lower().CreateDirectoryW(V(), (W(name) + W(".d")).c_str(), nullptr);
        }
    }
    swapper.Stop();
    EXPECT_GT(opened, 0);
    EXPECT_EQ(OutsideSnapshot(), outsideAtStart_);
}

// A directory's handle sets times: one opened through a link, or through a
// directory swapped for a link meanwhile, would set them outside the root.
TEST_F(SymlinkTest, ADirectorysHandleNeverLeadsOut) {
    fs::create_directories(root_ / "flip" / "inner");
    fs::create_directory_symlink(base_ / "sentinel", root_ / "flop");
    const fs::path outside[] = {base_, base_ / "sentinel", base_ / "sentinel" / "inner"};
    struct stat before[3] {};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(stat(outside[i].c_str(), &before[i]), 0);
    }
    auto openDirectory = [&](const char* name) {
        return lower().CreateFileW(V(), process_, W(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    };
    for (const char* name : {"\\out", "\\out\\inner", "\\up", "\\up\\sentinel", "\\flop", "\\flop\\inner"}) {
        EXPECT_EQ(openDirectory(name), INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << name;
    }
    Swapper swapper(root_ / "flip", root_ / "flop");
    const ULONGLONG kNewYear = 132223104000000000ull;  // 2020-01-01
    const FILETIME write{static_cast<DWORD>(kNewYear), static_cast<DWORD>(kNewYear >> 32)};
    int opened = 0;
    for (int round = 0; round < 2000 || swapper.Swaps() < 100; ++round) {
        for (const char* name : {"\\flip\\inner", "\\flop\\inner"}) {
            HANDLE directory = openDirectory(name);
            if (directory != INVALID_HANDLE_VALUE) {
                ++opened;
                EXPECT_TRUE(lower().SetFileTime(Word(directory), nullptr, &write, &write));
                Close(directory);
            }
        }
    }
    swapper.Stop();
    EXPECT_GT(opened, 0);
    // Any time set outside shows in the change time, whatever else it left.
    for (int i = 0; i < 3; ++i) {
        struct stat after {};
        ASSERT_EQ(stat(outside[i].c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec) << outside[i];
        EXPECT_EQ(after.st_ctim.tv_sec, before[i].st_ctim.tv_sec) << outside[i];
        EXPECT_EQ(after.st_ctim.tv_nsec, before[i].st_ctim.tv_nsec) << outside[i];
    }
    EXPECT_EQ(OutsideSnapshot(), outsideAtStart_);
}

}  // namespace
