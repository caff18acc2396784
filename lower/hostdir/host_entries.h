// The 27 lower entries of a host directory volume, one definition of each per
// platform; host_directory_volume.cpp lays them out in the table.
#pragma once

#include "lower/table/lower_hooks.h"

namespace hostdir {

// `CreateFileWFn CreateFileW;` and the others, each with its entry's type.
#define MORVANE_HOSTDIR_ENTRY(word, level, Result, Name, failure, Parameters) Name##Fn Name;
MORVANE_LOWER_ENTRIES(MORVANE_HOSTDIR_ENTRY)
#undef MORVANE_HOSTDIR_ENTRY

}  // namespace hostdir

namespace hostdir {

// Fills the 31 words of a lower table for a volume word.
void LayOutHooks(DWORD_PTR volume, DWORD_PTR* words);

}  // namespace hostdir
