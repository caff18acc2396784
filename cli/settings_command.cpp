// morvane settings [--enable 0|1] [--level 1-9]: shows the filter's two
// settings, or sets them in the filter's registry key (the registry file on
// Linux, the registry on Win32). Only what the settings dialog can store is
// accepted. The key is never created: installing the filter creates it.
#include <iostream>
#include <optional>

#include "cli/command_support.h"
#include "cli/console.h"
#include "cli/subcommands.h"
#include "platform/utf.h"
#include "settings/settings_store.h"
#include "storage/error_codes.h"

namespace {

std::string Shown(bool found, LONG value) { return found ? std::to_string(value) : "(missing)"; }

int ShowOrSet(std::optional<int> enable, std::optional<int> level) {
    const std::string keyName = "HKEY_LOCAL_MACHINE\\" + ToUtf8(WString(kFilterSettingsKey));
    const FilterSettings stored = ReadSettings();
    if (!stored.keyFound) {
        ReportFailure(keyName, "missing from " + SettingsPlace() + ": install the filter's key (install/morvane.reg) first");
        return 1;
    }
    if (!enable && !level) {
        std::cout << keyName << "\nENABLE " << Shown(stored.enableFound, static_cast<LONG>(stored.enable))
                  << "\nLEVEL  " << Shown(stored.levelFound, stored.level) << "\n";
        return 0;
    }
    // The one not given keeps its stored value, or what the filter assumes for a missing one.
    const LONG error = WriteSettings(enable ? static_cast<DWORD>(*enable) : stored.enable,
                                     level ? static_cast<LONG>(*level) : stored.level);
    if (error != ERROR_SUCCESS) {
        ReportFailure(keyName, "the settings could not be stored: " + ErrorText(static_cast<DWORD>(error)));
        return 1;
    }
    return 0;
}

}  // namespace

void AddSettingsCommand(CLI::App& app, int* status) {
    struct Options {
        std::optional<int> enable;
        std::optional<int> level;
    };
    auto options = std::make_shared<Options>();
    auto* command = app.add_subcommand("settings", "Show the filter's settings, or set ENABLE and LEVEL.");
    command->add_option("--enable", options->enable, "compression on (1) or off (0)")->check(CLI::IsMember({0, 1}));
    command->add_option("--level", options->level, "compression level, 1 (fastest) to 9 (smallest)")
        ->check(CLI::Range(1, 9));
    command->callback([options, status] { *status = ShowOrSet(options->enable, options->level); });
}
