// morvane mount [-o OPTIONS] BACKING MOUNTPOINT: serves the volume through
// the filter as a FUSE mount, for any program to use. Unmount with
// fusermount3 -u, or Ctrl-C in the foreground.
#include <climits>
#include <cstdlib>
#include <iostream>

#include "cli/command_support.h"
#include "cli/console.h"
#include "cli/posix/mount_options.h"
#include "cli/subcommands.h"
#include "settings/settings_store.h"
#include "storage/fuse/serve_mount.h"

namespace {

int Mount(const std::string& backing, const MountOptions& options) {
    // The daemon leaves the working directory: the backing folder is held by its full path.
    char resolved[PATH_MAX];
    if (realpath(backing.c_str(), resolved) == nullptr) {
        ReportFailure(backing, "no such directory");
        return 1;
    }
    // Held for the mount's lifetime, by the daemon after it leaves the terminal.
    VolumeLock lock;
    std::unique_ptr<FilteredVolume> volume = OpenVolume(resolved, VolumeLock::Access::kExclusive, &lock);
    if (!volume) {
        return 1;
    }
    // A mount with no settings stores every file plain: said once, at the
    // start, rather than found out from the backing directory's sizes.
    if (!ReadSettings().keyFound) {
        std::cerr << "morvane: no settings key in " << SettingsPlace()
                  << ": files written to the mount are stored plain until the filter's key is installed"
                     " (install/morvane.reg)\n";
    }
    return ServeMount(*volume, options);
}

}  // namespace

void AddPlatformCommands(CLI::App& app, int* status) {
    struct Options {
        std::string backing;
        std::vector<std::string> optionLists;
        MountOptions mount;
    };
    auto options = std::make_shared<Options>();
    auto* command = app.add_subcommand("mount", "Mount the volume with FUSE: files stored packed in BACKING, "
                                                "read and written unpacked at MOUNTPOINT.");
    command->add_option("BACKING", options->backing, kBackingHelp)->required()->check(CLI::ExistingDirectory);
    command->add_option("MOUNTPOINT", options->mount.mountpoint, "an empty directory to mount on")
        ->required()
        ->check(CLI::ExistingDirectory);
    command->add_flag("-f,--foreground", options->mount.foreground, "stay in the foreground (Ctrl-C unmounts)");
    command->add_flag("-d,--debug", options->mount.debug, "trace every FUSE request on stderr (implies -f)");
    command
        ->add_option("-o", options->optionLists,
                     "mount options, separated by commas: uid=N, gid=N, umask=M, fmask=M, dmask=M, showexec, "
                     "and FUSE's own (ro, allow_other, ...)")
        ->allow_extra_args(false);
    app.footer("mount -t fuse.morvane and /etc/fstab run: morvane BACKING MOUNTPOINT -o OPTIONS (see morvane(1))");
    command->callback([options, status] {
        if (const std::string refusal = ApplyMountOptions(options->optionLists, &options->mount); !refusal.empty()) {
            throw CLI::ValidationError("-o", refusal);
        }
        if (options->mount.debug) {
            options->mount.foreground = true;
        }
        *status = Mount(options->backing, options->mount);
    });
}
