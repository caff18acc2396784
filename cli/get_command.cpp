// morvane get BACKING PATH [LOCAL]: copies a volume file, unpacked, to the
// host. The host file is replaced only by a whole copy: a failed get leaves
// it as it was.
#include "cli/command_support.h"
#include "cli/local_replacement.h"
#include "cli/subcommands.h"
#include "cli/volume_transfer.h"

namespace {

int GetFile(const std::string& backing, const std::string& name, std::string local) {
    VolumeLock lock;
    std::unique_ptr<FilteredVolume> volume = OpenVolume(backing, VolumeLock::Access::kShared, &lock);
    if (!volume) {
        return 1;
    }
    if (local.empty()) {
        std::string base = name.substr(name.find_last_of("/\\") + 1);
        local = base.empty() ? name : base;
    }
    LocalReplacement copy(std::filesystem::u8path(local));
    if (!copy.IsOpen()) {
        ReportFailure(local, "cannot be written");
        return 1;
    }
    if (!CopyFromVolume(*volume, name, copy.Stream())) {
        return 1;
    }
    if (!copy.Commit()) {
        ReportFailure(local, "cannot be written");
        return 1;
    }
    return 0;
}

}  // namespace

void AddGetCommand(CLI::App& app, int* status) {
    struct Options {
        std::string backing;
        std::string name;
        std::string local;
    };
    auto options = std::make_shared<Options>();
    auto* command = app.add_subcommand("get", "Copy a file of the volume, unpacked, to the host.");
    command->add_option("BACKING", options->backing, kBackingHelp)->required();
    command->add_option("PATH", options->name, "the file on the volume")->required();
    command->add_option("LOCAL", options->local, "the host file to write (default: PATH's name, here)");
    command->callback([options, status] { *status = GetFile(options->backing, options->name, options->local); });
}
