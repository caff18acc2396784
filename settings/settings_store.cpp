#include "settings/settings_store.h"

#include "platform/registry.h"

const WCHAR kFilterSettingsKey[] = WIDE("System\\StorageManager\\FATFS\\Filters\\Morvane");

const WCHAR kEnableValue[] = WIDE("ENABLE");
const WCHAR kLevelValue[] = WIDE("LEVEL");

namespace {

// Queries one value into the 4 bytes of *value, as the device's reader does:
// a successful query stores what it read, whatever its type; a failed one
// leaves *value as it was (a scratch copy keeps it safe from a registry that
// writes part of a value it then refuses). True when the query succeeded.
bool QueryDword(HKEY key, const WCHAR* name, DWORD* value) {
    DWORD type = REG_DWORD;
    DWORD size = sizeof(DWORD);
    DWORD data = *value;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS) {
        return false;
    }
    *value = data;
    return true;
}

}  // namespace

FilterSettings ReadSettings() {
    FilterSettings settings{0, 9, false, false, false};
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFilterSettingsKey, 0, 0, &key) != ERROR_SUCCESS) {
        return settings;
    }
    settings.keyFound = true;
    DWORD level = static_cast<DWORD>(settings.level);
    settings.enableFound = QueryDword(key, kEnableValue, &settings.enable);
    settings.levelFound = QueryDword(key, kLevelValue, &level);
    settings.level = static_cast<LONG>(level);
    RegCloseKey(key);
    return settings;
}

LONG WriteSettings(DWORD enable, LONG level) {
    HKEY key = nullptr;
    LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFilterSettingsKey, 0, 0, &key);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    const RegistryDwordValue values[] = {{kEnableValue, enable}, {kLevelValue, static_cast<DWORD>(level)}};
    error = SetRegistryDwordValues(key, values, 2);
    RegCloseKey(key);
    return error;
}
