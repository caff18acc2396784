// The lower layer's hook table: 31 words by contract, handed to HookVolume.
//
// Every entry takes a word first: the lower volume word (lowerVolume) for
// volume-level entries, a lower handle word for handle-level ones. The further
// arguments and the results are those of the Win32 call of the same name.
// What the filter relies on of each entry:
//
// - CreateFileW returns a handle, or INVALID_HANDLE_VALUE with the last error
//   set. GENERIC_READ with OPEN_EXISTING opens an existing file at its start;
//   CREATE_NEW fails with ERROR_FILE_EXISTS when the name is taken.
//   With FILE_FLAG_BACKUP_SEMANTICS, OPEN_EXISTING and OPEN_ALWAYS also open
//   an existing directory below the root, for its times and information
//   (lower/fat_rules/directory_handle.h); without it a directory does not open.
// - FindFirstFileW returns a search handle, or INVALID_HANDLE_VALUE.
// - ReadFile and WriteFile transfer at the current position, advance it and
//   store the count done; a short count is not a failure.
// - GetFileSize returns the low 32 bits and stores the high ones when asked.
// - DeleteFileW, MoveFileW and the other BOOL entries return nonzero on
//   success and leave the last error set on failure.
// - GetDiskFreeSpaceW stores 32-bit cluster counts through its pointers.
//
// Every lower entry sets the calling thread's last error on failure; the
// filter passes that code up untouched.
#pragma once

#include <cstddef>

#include "lower/table/lower_entries.h"
#include "platform/types.h"

// One function type per entry: the table's slots point to them, and each
// implementation declares its entries with them (`DeleteFileWFn DeleteFileW;`),
// so a signature is spelled once. The filter's own 29 entry points have these
// types too (HookVolume's and UnhookVolume's below): MORVANE defines its
// exports with them and the storage side calls the exports through them.
//
// Every entry point uses the C calling convention, WINAPIV (__cdecl): the
// caller removes the arguments. It is the one convention of the device and of
// the Linux targets; in 32-bit Win32 it is also what keeps the exported names
// undecorated, where WINAPI's __stdcall would export HookVolume@8.
#define MORVANE_LOWER_FUNCTION_TYPE(word, level, Result, Name, failure, Parameters) \
    typedef Result(WINAPIV Name##Fn) Parameters;
MORVANE_LOWER_ENTRIES(MORVANE_LOWER_FUNCTION_TYPE)
#undef MORVANE_LOWER_FUNCTION_TYPE

// The filter's attach entries, which take a lower table and let it go.
typedef DWORD_PTR(WINAPIV HookVolumeFn)(HANDLE disk, const DWORD_PTR* lowerHooks);
typedef BOOL(WINAPIV UnhookVolumeFn)(DWORD_PTR volume);

// The typed view of the 31 words: three words before the entries, one after.
struct LowerHooks {
    DWORD_PTR word0;        // word 0: carried, never used
    DWORD_PTR lowerVolume;  // word 1: the lower volume word
    DWORD_PTR word2;        // word 2: carried, never used
#define MORVANE_LOWER_SLOT(word, level, Result, Name, failure, Parameters) Name##Fn* Name;
    MORVANE_LOWER_ENTRIES(MORVANE_LOWER_SLOT)  // words 3 to 29
#undef MORVANE_LOWER_SLOT
    DWORD_PTR word30;  // word 30: carried, never used
};

constexpr int kLowerHookWords = 31;

static_assert(sizeof(void*) == sizeof(DWORD_PTR), "a pointer fits a word");
static_assert(sizeof(CloseFileFn*) == sizeof(DWORD_PTR), "an entry point fits a word");
static_assert(sizeof(LowerHooks) == kLowerHookWords * sizeof(DWORD_PTR), "the table is 31 words");
static_assert(offsetof(LowerHooks, lowerVolume) == 1 * sizeof(DWORD_PTR), "the volume word is word 1");
static_assert(offsetof(LowerHooks, word30) == 30 * sizeof(DWORD_PTR), "the last word is word 30");
#define MORVANE_LOWER_SLOT_WORD(word, level, Result, Name, failure, Parameters) \
    static_assert(offsetof(LowerHooks, Name) == (word) * sizeof(DWORD_PTR), #Name " sits at its word");
MORVANE_LOWER_ENTRIES(MORVANE_LOWER_SLOT_WORD)
#undef MORVANE_LOWER_SLOT_WORD
