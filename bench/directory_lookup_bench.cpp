// A stat and an open-and-close of one file in a directory of 2 000 and of
// 8 000 entries, through the host directory volume, against the same calls
// on the plain directory (statx, open, close of the host path). The volume
// ignores case and may sit on a host that does not: the name is found by
// its exact spelling with one lookup, or by another case through the
// directory's folded-name index, built once. Neither lists the directory per
// call, so the ratio stays the same whatever the directory's size. The same
// directory three levels below the root measures the walk to it, through the
// directory descriptors the volume keeps.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "bench/cases.h"
#include "bench/paired_timing.h"
#include "lower/table/lower_hooks.h"
#include "lower/hostdir/host_directory_volume.h"

namespace {

constexpr int kBatch = 16;

// A scratch directory holding `entries` small files at `below` ("" for the
// scratch directory itself), removed with what it holds.
class FullDirectory {
public:
    FullDirectory(int entries, const std::string& below) {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvane-lookup-XXXXXX").string();
        path_ = mkdtemp(&pattern[0]) ? pattern : std::string();
        std::error_code failed;
        std::filesystem::create_directories(path_ + below, failed);
        for (int i = 0; i < entries && !path_.empty() && !failed; ++i) {
            std::ofstream(path_ + below + "/file" + std::to_string(i) + ".txt") << "small file " << i;
        }
    }
    ~FullDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    FullDirectory(const FullDirectory&) = delete;
    FullDirectory& operator=(const FullDirectory&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void StatAndOpen(benchmark::State& state, const WCHAR* name, const std::string& below = std::string()) {
    FullDirectory directory(static_cast<int>(state.range(0)), below);
    std::unique_ptr<HostDirectoryVolume> volume = HostDirectoryVolume::Open(directory.path());
    if (!volume) {
        state.SkipWithError("no scratch directory to serve");
        return;
    }
    const LowerHooks& lower = *reinterpret_cast<const LowerHooks*>(volume->Hooks());
    std::string hostPath = directory.path() + below + "/file1234.txt";
    auto plain = [&] {
        struct stat host;
        stat(hostPath.c_str(), &host);
        close(open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
    };
    auto throughVolume = [&] {
        lower.GetFileAttributesW(lower.lowerVolume, name);
        HANDLE file = lower.CreateFileW(lower.lowerVolume, nullptr, name, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        lower.CloseFile(reinterpret_cast<DWORD_PTR>(file));
    };
    PairedTiming(state).Run(plain, throughVolume, nullptr, kBatch);
}

void ExactSpelling(benchmark::State& state) { StatAndOpen(state, WIDE("\\file1234.txt")); }

void OtherCase(benchmark::State& state) { StatAndOpen(state, WIDE("\\FILE1234.TXT")); }

void Nested(benchmark::State& state) { StatAndOpen(state, WIDE("\\a\\b\\c\\file1234.txt"), "/a/b/c"); }

}  // namespace

void RegisterDirectoryLookupBenchmarks() {
    const std::pair<const char*, void (*)(benchmark::State&)> lookups[] = {
        {"DirectoryLookup/exact", &ExactSpelling},
        {"DirectoryLookup/other-case", &OtherCase},
        {"DirectoryLookup/nested", &Nested},
    };
    for (const auto& lookup : lookups) {
        benchmark::RegisterBenchmark(lookup.first, lookup.second)
            ->Arg(2000)
            ->Arg(8000)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
}
