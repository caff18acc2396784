// A stat and an open-and-close of one file in a directory of 2 000 and of
// 8 000 entries, through the host directory volume, against the same calls
// on the plain directory (statx, open, close of the host path). The volume
// ignores case and may sit on a host that does not: the name is found by
// its exact spelling with one lookup, or by another case through the
// directory's folded-name index, built once. Neither lists the directory per
// call, so the ratio stays the same whatever the directory's size.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/cases.h"
#include "bench/paired_timing.h"
#include "filter/lower_hooks.h"
#include "lower/hostdir/host_directory_volume.h"

namespace {

constexpr int kBatch = 16;

// A scratch directory of `entries` small files, removed with what it holds.
class FullDirectory {
public:
    explicit FullDirectory(int entries) {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvane-lookup-XXXXXX").string();
        path_ = mkdtemp(&pattern[0]) ? pattern : std::string();
        for (int i = 0; i < entries && !path_.empty(); ++i) {
            std::ofstream(path_ + "/file" + std::to_string(i) + ".txt") << "small file " << i;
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

void StatAndOpen(benchmark::State& state, const WCHAR* name) {
    FullDirectory directory(static_cast<int>(state.range(0)));
    std::unique_ptr<HostDirectoryVolume> volume = HostDirectoryVolume::Open(directory.path());
    if (!volume) {
        state.SkipWithError("no scratch directory to serve");
        return;
    }
    const LowerHooks& lower = *reinterpret_cast<const LowerHooks*>(volume->Hooks());
    std::string hostPath = directory.path() + "/file1234.txt";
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

}  // namespace

void RegisterDirectoryLookupBenchmarks() {
    for (auto* lookup : {&ExactSpelling, &OtherCase}) {
        const char* name = lookup == &ExactSpelling ? "DirectoryLookup/exact" : "DirectoryLookup/other-case";
        benchmark::RegisterBenchmark(name, lookup)
            ->Arg(2000)
            ->Arg(8000)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
}
