#include "cli/morvane_command.h"

#include <filesystem>

#include "cli/subcommands.h"

namespace {

// mount.fuse3 (mount -t fuse.morvane, /etc/fstab) runs a file system's
// program as `morvane BACKING MOUNTPOINT -o OPTIONS`: the mount subcommand
// without its name. Where the build has a mount, a first argument that is no
// subcommand nor option but a path (a directory, or a name with a slash) is
// taken so.
bool IsMountHelperCall(const CLI::App& app, const std::vector<std::string>& arguments) {
    if (arguments.size() < 2 || arguments[1].empty() || arguments[1][0] == '-') {
        return false;
    }
    const std::string& first = arguments[1];
    auto named = [&app](const std::string& name) {
        return !app.get_subcommands([&name](const CLI::App* command) { return command->check_name(name); }).empty();
    };
    std::error_code error;
    return named("mount") && !named(first) &&
           (first.find('/') != std::string::npos || std::filesystem::is_directory(first, error));
}

}  // namespace

int RunMorvane(const std::vector<std::string>& arguments) {
    CLI::App app{"Morvane: a volume whose files are stored compressed by the MORVANE filter.", "morvane"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "morvane " MORVANE_VERSION);
    // Volume paths begin with a slash: never an option, in either build.
    app.allow_windows_style_options(false);
    int status = 0;
    AddPlatformCommands(app, &status);
    AddLsCommand(app, &status);
    AddCatCommand(app, &status);
    AddPutCommand(app, &status);
    AddGetCommand(app, &status);
    AddRmCommand(app, &status);
    AddDfCommand(app, &status);
    AddInspectCommand(app, &status);
    AddVerifyCommand(app, &status);
    AddPackCommand(app, &status);
    AddUnpackCommand(app, &status);
    AddSettingsCommand(app, &status);

    // CLI11 takes the arguments after the program name, last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend() - 1);
    if (IsMountHelperCall(app, arguments)) {
        reversed.push_back("mount");
    }
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : 2;
    }
    return status;
}
