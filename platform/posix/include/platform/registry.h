// The registry calls the system uses: open a key, query and set a DWORD
// value, close the key. On Linux the whole of HKEY_LOCAL_MACHINE lives in one
// text file in the regedit export format, where registry_file.h says. Reads
// parse the file afresh; writes rewrite it whole under an advisory lock. Key
// and value names match case-insensitively.
#pragma once

#include "platform/types.h"

struct RegistryKey;
typedef RegistryKey* HKEY;
typedef DWORD REGSAM;

#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_BINARY 3u
#define REG_DWORD 4u

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u

extern "C" {
// Opens an existing key; never creates one. ERROR_FILE_NOT_FOUND when the key
// is absent (or the file is missing or malformed). The access argument is
// ignored, as on the device.
LONG RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
// ERROR_FILE_NOT_FOUND for an absent value, ERROR_MORE_DATA when *size is too
// small for it; on success *type and *size describe the value.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// Stores a REG_DWORD value (the only type the file holds), creating the value
// but not the key.
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegCloseKey(HKEY key);

// One REG_DWORD value to set, for SetRegistryDwordValues.
struct RegistryDwordValue {
    LPCWSTR name;
    DWORD value;
};

// Sets several REG_DWORD values of one open key as one change, so that two
// writers of the same values never leave a mix of both. Not a device call:
// the device sets them one by one. On Linux the registry file is rewritten
// once, so a reader sees all of them or none; the key must exist
// (ERROR_FILE_NOT_FOUND), and nothing is written unless all are.
LONG SetRegistryDwordValues(HKEY key, const RegistryDwordValue* values, DWORD count);

// Not a device call. Until EndPrivateLocalMachine, HKEY_LOCAL_MACHINE reads,
// in this process only, as a private store holding the key `key` (a path
// below it) with these REG_DWORD values and nothing else; sets are refused
// (ERROR_ACCESS_DENIED). Every reader of the process sees it, the filter's
// close among them, and no other process does: the morvane command runs the
// filter's own close at settings of its choosing so. On Linux the store is
// in memory and the registry file is not touched.
LONG UsePrivateLocalMachine(LPCWSTR key, const RegistryDwordValue* values, DWORD count);
void EndPrivateLocalMachine();
}
