/*
 * Two test fixtures give the in-memory and host-directory lower volumes one shape. Each exposes
 * the volume's lower table, and puts or reads files by volume-style names without going through
 * that table. The memory fixture converts names to UTF-16 and bytes to and from strings. The host
 * fixture maps names under a fresh temporary root and works on it with std::filesystem.
 */
#include "tests/volumes/volumes_under_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/last_error.h"

namespace fs = std::filesystem;

// lower_ binds to the table inside volume_, so volume_ must stay declared before lower_ to be
// constructed first.
MemoryVolumeUnderTest::MemoryVolumeUnderTest() : lower_(*reinterpret_cast<const LowerHooks*>(volume_.Hooks())) {}

void MemoryVolumeUnderTest::PutFile(const char* name, const std::string& content) {
    volume_.PutFile(ToUtf16(name), std::vector<BYTE>(content.begin(), content.end()));
}

void MemoryVolumeUnderTest::PutDirectory(const char* name) { volume_.PutDirectory(ToUtf16(name)); }

std::optional<std::string> MemoryVolumeUnderTest::Content(const char* name) const {
    std::optional<std::vector<BYTE>> content = volume_.Content(ToUtf16(name));
    if (!content) {
        return std::nullopt;
    }
    return std::string(content->begin(), content->end());
}

HostDirectoryUnderTest::HostDirectoryUnderTest() {
    static std::atomic<unsigned> serial{0};
    std::random_device random;
    // The random number plus a process-wide counter keeps two fixtures in one run from sharing a
    // root even if random_device repeats.
    root_ = fs::temp_directory_path() / ("morvane-volume-" + std::to_string(random()) + "-" + std::to_string(serial++));
    fs::create_directories(root_);
    volume_ = HostDirectoryVolume::Open(root_.u8string());
    if (!volume_) {
        throw std::runtime_error("cannot open the root, error " + std::to_string(GetLastError()));
    }
}

HostDirectoryUnderTest::~HostDirectoryUnderTest() {
    volume_.reset();
    std::error_code ignored;
    for (auto entry = fs::recursive_directory_iterator(root_, ignored); entry != fs::recursive_directory_iterator();
         entry.increment(ignored)) {
        // Adds owner write to every entry so remove_all can delete read-only files; errors are
        // swallowed so the destructor never throws.
        fs::permissions(entry->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    fs::remove_all(root_, ignored);
}

fs::path HostDirectoryUnderTest::HostPath(const char* name) const {
    // Drops the first character and turns backslashes into slashes: "\dir\a.txt" becomes
    // root_/dir/a.txt, so name must start with a separator.
    std::string relative(name + 1);
    for (char& unit : relative) {
        unit = unit == '\\' ? '/' : unit;
    }
    return root_ / fs::u8path(relative);
}

void HostDirectoryUnderTest::PutFile(const char* name, const std::string& content) {
    fs::create_directories(HostPath(name).parent_path());
    std::ofstream(HostPath(name), std::ios::binary | std::ios::trunc) << content;
}

void HostDirectoryUnderTest::PutDirectory(const char* name) { fs::create_directories(HostPath(name)); }

std::optional<std::string> HostDirectoryUnderTest::Content(const char* name) const {
    // A directory and a missing path both give nullopt, as in the memory fixture.
    if (!fs::is_regular_file(HostPath(name))) {
        return std::nullopt;
    }
    std::ifstream in(HostPath(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}
