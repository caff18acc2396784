/*
 * Gives each test a fresh temporary base directory that holds the volume root and a sentinel tree
 * beside it. It opens a host directory volume over the root and snapshots the sentinel side before
 * any test call. Volume helpers reach files only through the lower hooks table the volume hands
 * out, while host helpers read and write under the base directly, so tests can compare both views.
 * The destructor drops the volume before it deletes the tree.
 */
#include "tests/hostdir/hostdir_fixture.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/last_error.h"

const char kSecret[] = "outside the volume";

namespace {

// Joins a random number with a per-process serial, so two fixtures in one run never share a base
// even if the random source repeats.
fs::path FreshBase() {
    static std::atomic<unsigned> serial{0};
    std::random_device random;
    fs::path base = fs::temp_directory_path() /
                    ("morvane-hostdir-" + std::to_string(random()) + "-" + std::to_string(serial++));
    fs::create_directories(base);
    return base;
}

}  // namespace

// Handles travel through the lower calls as plain words, and this reinterprets the pointer bits
// without change.
DWORD_PTR Word(HANDLE handle) { return reinterpret_cast<DWORD_PTR>(handle); }

// root_ is built from base_, which works because base_ is declared first. The sentinel files and
// the snapshot exist before the volume opens, so OutsideSnapshot later shows any change made by a
// test's calls.
HostDirTest::HostDirTest() : base_(FreshBase()), root_(base_ / "root") {
    fs::create_directories(root_);
    fs::create_directories(base_ / "sentinel" / "inner");
    WriteHost("sentinel/secret.txt", kSecret);
    WriteHost("sentinel/inner/secret.txt", kSecret);
    outsideAtStart_ = OutsideSnapshot();
    volume_ = HostDirectoryVolume::Open(root_.u8string());
    // A volume that fails to open is recorded as a non-fatal failure with the last error, and the
    // test body still runs.
    if (!volume_) {
        ADD_FAILURE() << "cannot open " << root_ << ": error " << GetLastError();
    }
}

HostDirTest::~HostDirTest() {
    // The volume goes first so that its handles are closed before the tree is removed.
    volume_.reset();
    std::error_code ignored;
    // Read-only files must be writable again before the tree can go on Win32.
    for (auto entry = fs::recursive_directory_iterator(base_, ignored); entry != fs::recursive_directory_iterator();
         entry.increment(ignored)) {
        // nofollow keeps links from granting write permission on their targets, and errors are
        // ignored so cleanup never throws.
        fs::permissions(entry->path(), fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow,
                        ignored);
    }
    fs::remove_all(base_, ignored);
}

HANDLE HostDirTest::Open(const WString& name, DWORD access, DWORD share, DWORD creation) {
    return lower().CreateFileW(V(), process_, name.c_str(), access, share, nullptr, creation, 0, nullptr);
}

BOOL HostDirTest::Close(HANDLE file) { return lower().CloseFile(Word(file)); }

void HostDirTest::Write(HANDLE file, const std::string& content) {
    DWORD done = 0;
    // On failure the ASSERT returns only from this helper; the calling test keeps running.
    ASSERT_TRUE(lower().WriteFile(Word(file), content.data(), static_cast<DWORD>(content.size()), &done, nullptr));
    ASSERT_EQ(done, content.size());
}

std::string HostDirTest::ReadRest(HANDLE file) {
    std::string content;
    char buffer[4096];
    DWORD done = 0;
    // Loops until a read fails or returns zero bytes, which marks the end. Each pass reads at the
    // pointer, so the pointer finishes at the end of the file.
    while (lower().ReadFile(Word(file), buffer, sizeof(buffer), &done, nullptr) && done > 0) {
        content.append(buffer, done);
    }
    return content;
}

void HostDirTest::Store(const WString& name, const std::string& content) {
    HANDLE file = Open(name, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    Write(file, content);
    ASSERT_TRUE(Close(file));
}

// Tries every disposition that can reach an existing entry, leaving out CREATE_NEW. Each refusal
// must be exactly ERROR_ACCESS_DENIED, not just any error.
void HostDirTest::ExpectNoCallReaches(const WString& name) {
    const std::string spelled = ToUtf8(name);
    for (DWORD creation : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        EXPECT_EQ(Open(name, GENERIC_READ | GENERIC_WRITE, 0, creation), INVALID_HANDLE_VALUE) << spelled;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << spelled << " " << creation;
    }
    // Nor as a directory, for its times.
    for (DWORD creation : {OPEN_EXISTING, OPEN_ALWAYS}) {
        EXPECT_EQ(lower().CreateFileW(V(), process_, name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, creation,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                  INVALID_HANDLE_VALUE)
            << spelled;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << spelled << " " << creation << " as a directory";
    }
    // The entries that take only a name must fail as well.
    EXPECT_EQ(lower().GetFileAttributesW(V(), name.c_str()), INVALID_FILE_ATTRIBUTES) << spelled;
    EXPECT_FALSE(lower().SetFileAttributesW(V(), name.c_str(), FILE_ATTRIBUTE_READONLY)) << spelled;
    EXPECT_FALSE(lower().DeleteFileW(V(), name.c_str())) << spelled;
    EXPECT_FALSE(lower().RemoveDirectoryW(V(), name.c_str())) << spelled;
    // No child may be created beneath the name either.
    EXPECT_FALSE(lower().CreateDirectoryW(V(), (name + W("\\d")).c_str(), nullptr)) << spelled;
    EXPECT_FALSE(lower().MoveFileW(V(), name.c_str(), W("\\moved").c_str())) << spelled;
    WIN32_FIND_DATAW data;
    EXPECT_EQ(lower().FindFirstFileW(V(), process_, (name + W("\\*")).c_str(), &data), INVALID_HANDLE_VALUE)
        << spelled;
}

std::string HostDirTest::Load(const WString& name) {
    HANDLE file = Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        return "<refused>";
    }
    std::string content = ReadRest(file);
    Close(file);
    return content;
}

void HostDirTest::WriteHost(const std::string& relative, const std::string& content) const {
    // Binary mode keeps the content byte-exact, and trunc replaces any earlier content.
    std::ofstream out(Host(relative), std::ios::binary | std::ios::trunc);
    out << content;
}

std::string HostDirTest::ReadHost(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Walks everything under the base except the root subtree. Keys are relative paths with forward
// slashes, which Host accepts back, so ReadHost reads each file by its own key.
std::map<std::string, std::string> HostDirTest::OutsideSnapshot() const {
    std::map<std::string, std::string> snapshot;
    std::error_code ignored;
    for (auto entry = fs::recursive_directory_iterator(base_, ignored); entry != fs::recursive_directory_iterator();
         entry.increment(ignored)) {
        fs::path relative = entry->path().lexically_relative(base_);
        if (*relative.begin() == "root") {
            // disable_recursion_pending stops the walk from descending into root.
            entry.disable_recursion_pending();
            continue;
        }
        std::string key = relative.generic_u8string();
        // Directories and symlinks map to "<not a file>", so a file replaced by a link or a
        // directory still changes the snapshot.
        snapshot[key] = entry->is_regular_file() && !entry->is_symlink() ? ReadHost(key) : "<not a file>";
    }
    return snapshot;
}
