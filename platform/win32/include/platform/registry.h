// The registry calls the system uses, on the real Win32 registry.
//
// The device's registry ignores the access argument of its open call, which
// the system passes as 0. Desktop Win32 and Wine grant nothing for 0: every
// query and set on such a key fails with ERROR_ACCESS_DENIED. So the system's
// calls to RegOpenKeyExW reach DeviceRegOpenKeyExW, which asks for query and
// set access where 0 was passed.
#pragma once

#include "platform/types.h"

LONG DeviceRegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);

#define RegOpenKeyExW DeviceRegOpenKeyExW

// One REG_DWORD value to set, for SetRegistryDwordValues.
struct RegistryDwordValue {
    LPCWSTR name;
    DWORD value;
};

// Sets several REG_DWORD values of one open key as one change, so that two
// writers of the same values never leave a mix of both. Not a device call:
// the device sets them one by one. On Win32 the registry has no such call:
// the values are set one by one while the writers of this system take turns
// (a named mutex), so a reader may see the first set before the others.
LONG SetRegistryDwordValues(HKEY key, const RegistryDwordValue* values, DWORD count);

// Not a device call. Until EndPrivateLocalMachine, HKEY_LOCAL_MACHINE reads,
// in this process only, as a private store holding the key `key` (a path
// below it) with these REG_DWORD values: a volatile key of the process's own
// under HKEY_CURRENT_USER put in its place (RegOverridePredefKey), removed
// again at the end. Every reader of the process sees it, the filter's close
// among them, and no other process does: the morvane command runs the
// filter's own close at settings of its choosing so.
LONG UsePrivateLocalMachine(LPCWSTR key, const RegistryDwordValue* values, DWORD count);
void EndPrivateLocalMachine();
