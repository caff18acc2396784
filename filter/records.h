// The filter's two records: one per attached volume, one per open file or
// search. The storage manager holds them as words and passes them back as the
// first argument of every call.
#pragma once

#include <cstddef>

#include "filter/lower_hooks.h"
#include "platform/lock.h"
#include "platform/types.h"

constexpr DWORD kPathUnits = 255;  // terminator included

// Locks for the steps of opens and closes that must not interleave for one
// name, chosen by the name folded without regard to case (names that share a
// lock only wait for each other).
constexpr DWORD kNameLocks = 64;

struct FilterVolume {
    DWORD_PTR disk;    // the disk handle HookVolume received; only copied onto each handle, never read
    LowerHooks hooks;  // a copy of the lower table
    // For one name: no open's probe may run between another open's probe and
    // final open, nor between a close's delete and move of a replacement.
    // Unpacking and packing a private copy need no lock.
    CRITICAL_SECTION nameLocks[kNameLocks];
};

struct FilterHandle {
    DWORD_PTR disk;              // copy of the volume's disk; not read
    const LowerHooks* hooks;     // the owning volume's table
    DWORD_PTR lowerHandle;       // the lower file or search handle
    DWORD_PTR process;           // the owner process given to CreateFileW
    WCHAR path[kPathUnits];      // the stored file's name
    WCHAR workName[kPathUnits];  // the working copy's name; empty when none
    DWORD modified;              // 1 once a write-type call passed through
    // A search sets only disk, hooks and lowerHandle.
};

inline FilterVolume* VolumeOf(DWORD_PTR word) { return reinterpret_cast<FilterVolume*>(word); }
inline FilterHandle* HandleOf(DWORD_PTR word) { return reinterpret_cast<FilterHandle*>(word); }

// The lock of a name: ASCII letters fold to upper case, and every other
// letter counts as one and the same unit, so that all the spellings a
// case-insensitive volume takes for one file choose one lock.
inline CRITICAL_SECTION* NameLock(FilterVolume* volume, const WCHAR* name) {
    DWORD hash = 2166136261u;
    for (const WCHAR* unit = name; *unit != 0; ++unit) {
        WCHAR folded = *unit >= 'a' && *unit <= 'z' ? static_cast<WCHAR>(*unit - 'a' + 'A') : *unit;
        hash = (hash ^ (folded < 0x80 ? folded : 0x80u)) * 16777619u;
    }
    return &volume->nameLocks[hash % kNameLocks];
}

// The volume whose table a handle refers to.
inline FilterVolume* VolumeOfHooks(const LowerHooks* hooks) {
    const char* table = reinterpret_cast<const char*>(hooks);
    return reinterpret_cast<FilterVolume*>(const_cast<char*>(table - offsetof(FilterVolume, hooks)));
}
