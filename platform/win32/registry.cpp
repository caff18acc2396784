/*
 * Carries the two registry.h calls that run against advapi32 itself: an open that swaps an access
 * of 0 for query and set access, and a multi-value set serialized through a session-wide named
 * mutex.
 */
#include "platform/registry.h"

// This file calls advapi32's own open call.
#undef RegOpenKeyExW

LONG DeviceRegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) {
    return RegOpenKeyExW(root, subKey, options, access != 0 ? access : KEY_QUERY_VALUE | KEY_SET_VALUE, result);
}

LONG SetRegistryDwordValues(HKEY key, const RegistryDwordValue* values, DWORD count) {
    if (!values && count != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    // CreateMutexW opens the mutex if another writer of the session already made it, so every
    // writer waits on the same one.
    HANDLE turn = CreateMutexW(nullptr, FALSE, L"Local\\MorvaneSettingsWriters");
    if (!turn) {
        return static_cast<LONG>(GetLastError());
    }
    // An owner that died mid-way hands the turn on: its sets each stand whole.
    const DWORD waited = WaitForSingleObject(turn, INFINITE);
    LONG error = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED ? ERROR_SUCCESS : static_cast<LONG>(GetLastError());
    for (DWORD i = 0; i < count && error == ERROR_SUCCESS; ++i) {
        error = RegSetValueExW(key, values[i].name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&values[i].value),
                               sizeof(values[i].value));
    }
    // Only a wait that took ownership has anything to release; after a failed wait the error from
    // the wait is returned.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        ReleaseMutex(turn);
    }
    CloseHandle(turn);
    return error;
}
