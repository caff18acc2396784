// morvane df BACKING: the volume's capacity as the filter reports it, three
// times the real one, so that packed files can fill it.
#include <cstdio>
#include <iostream>

#include "cli/command_support.h"
#include "cli/formatting.h"
#include "cli/json_output.h"
#include "cli/subcommands.h"

namespace {

// Opens the volume with shared access, asks the filter for the root's cluster figures and turns
// them into bytes. It returns the process status: 1 when the volume cannot be opened or the query
// fails (the failure is reported first), otherwise 0.
int ReportFreeSpace(const std::string& backing, bool json) {
    VolumeLock lock;
    std::unique_ptr<FilteredVolume> volume = OpenVolume(backing, VolumeLock::Access::kShared, &lock);
    if (!volume) {
        return 1;
    }
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    if (!volume->Filter().GetDiskFreeSpaceW(volume->Word(), WIDE("\\"), &sectorsPerCluster, &bytesPerSector,
                                            &freeClusters, &totalClusters)) {
        ReportFailure(backing, LastErrorText());
        return 1;
    }
    // The sector count is widened before the product, so every later product is 64-bit. For
    // example, 8 sectors of 512 bytes give a 4096-byte cluster, and 1,000,000 clusters then give
    // 4,096,000,000 bytes, more than a DWORD holds.
    const ULONGLONG cluster = static_cast<ULONGLONG>(sectorsPerCluster) * bytesPerSector;
    const ULONGLONG total = cluster * totalClusters;
    const ULONGLONG free = cluster * freeClusters;
    if (json) {
        JsonWriter document(std::cout);
        document.BeginObject();
        document.Member("size", total);
        // Used space is not asked for: it is derived as total minus free.
        document.Member("used", total - free);
        document.Member("free", free);
        document.Member("cluster", cluster);
        document.EndObject();
        return 0;
    }
    std::printf("size  %s\nused  %s\nfree  %s\ncluster %llu bytes\n", ByteCount(total).c_str(),
                ByteCount(total - free).c_str(), ByteCount(free).c_str(), static_cast<unsigned long long>(cluster));
    return 0;
}

}  // namespace

// The options sit behind a shared_ptr that the callback holds, so they outlive this call. The
// callback writes the status only when "df" is the subcommand that runs.
void AddDfCommand(CLI::App& app, int* status) {
    struct Options {
        std::string backing;
        bool json = false;
    };
    auto options = std::make_shared<Options>();
    auto* command = app.add_subcommand("df", "Show the volume's size and free space as the filter reports them.");
    command->add_option("BACKING", options->backing, kBackingHelp)->required();
    command->add_flag("--json", options->json, "print the figures as one JSON document");
    command->callback([options, status] { *status = ReportFreeSpace(options->backing, options->json); });
}
