/*
 * Installs this process's private enable and level values under the filter's settings key, and
 * ends them at destruction only when installing succeeded.
 */
#include "cli/process_settings.h"

#include "platform/registry.h"
#include "settings/settings_store.h"

ProcessSettings::ProcessSettings(DWORD enable, LONG level) {
    const RegistryDwordValue values[] = {{kEnableValue, enable}, {kLevelValue, static_cast<DWORD>(level)}};
    error_ = UsePrivateLocalMachine(kFilterSettingsKey, values, 2);
}

ProcessSettings::~ProcessSettings() {
    if (error_ == ERROR_SUCCESS) {
        EndPrivateLocalMachine();
    }
}
