// morvane cat BACKING PATH...: writes volume files to stdout, unpacked.
#include <iostream>
#include <vector>

#include "cli/command_support.h"
#include "cli/console.h"
#include "cli/subcommands.h"
#include "cli/volume_transfer.h"

namespace {

int CatFiles(const std::string& backing, const std::vector<std::string>& names) {
    // Declared before the volume so it is destroyed after it; the shared hold lets other readers
    // work at once.
    VolumeLock lock;
    std::unique_ptr<FilteredVolume> volume = OpenVolume(backing, VolumeLock::Access::kShared, &lock);
    if (!volume) {
        return 1;
    }
    // Content goes out as the file's raw unpacked bytes.
    SetStdoutBinary();
    int status = 0;
    for (const std::string& name : names) {
        // A file that fails does not stop the rest; it only turns the exit status to 1.
        if (!CopyFromVolume(*volume, name, std::cout)) {
            status = 1;
        }
    }
    std::cout.flush();
    return status;
}

}  // namespace

void AddCatCommand(CLI::App& app, int* status) {
    struct Options {
        std::string backing;
        std::vector<std::string> names;
    };
    // Shared so that the callback, run after parsing, still holds the options the parser filled.
    auto options = std::make_shared<Options>();
    auto* command = app.add_subcommand("cat", "Write files of the volume to stdout, unpacked.");
    command->add_option("BACKING", options->backing, kBackingHelp)->required();
    command->add_option("PATH", options->names, "files of the volume")->required();
    command->callback([options, status] { *status = CatFiles(options->backing, options->names); });
}
