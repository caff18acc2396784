// The private store of UsePrivateLocalMachine, in a file of its own: the
// device has no such call, and the filter, which links this library's other
// registry calls, must not carry it.
#include <string>

#include "platform/registry.h"

namespace {

// The private store's place: a key of this process's own.
std::wstring PrivateStorePlace() {
    return L"Software\\Morvane\\PrivateSettings\\" + std::to_wstring(GetCurrentProcessId());
}

}  // namespace

LONG UsePrivateLocalMachine(LPCWSTR key, const RegistryDwordValue* values, DWORD count) {
    if (!key || (!values && count != 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::wstring place = PrivateStorePlace();
    HKEY store = nullptr;
    LONG error = RegCreateKeyExW(HKEY_CURRENT_USER, place.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &store, nullptr);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    HKEY settings = nullptr;
    error = RegCreateKeyExW(store, key, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &settings, nullptr);
    if (error == ERROR_SUCCESS) {
        for (DWORD i = 0; i < count && error == ERROR_SUCCESS; ++i) {
            error = RegSetValueExW(settings, values[i].name, 0, REG_DWORD,
                                   reinterpret_cast<const BYTE*>(&values[i].value), sizeof(values[i].value));
        }
        RegCloseKey(settings);
    }
    if (error == ERROR_SUCCESS) {
        error = RegOverridePredefKey(HKEY_LOCAL_MACHINE, store);
    }
    RegCloseKey(store);
    if (error != ERROR_SUCCESS) {
        RegDeleteTreeW(HKEY_CURRENT_USER, place.c_str());
    }
    return error;
}

void EndPrivateLocalMachine() {
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, PrivateStorePlace().c_str());
}
