// The entries named as values, for whatever stands between the filter and a
// volume and speaks of calls: the gate's faults and pauses, a volume's call log.
#pragma once

#include "lower/table/lower_entries.h"
#include "lower/table/lower_hooks.h"

// The entries of the lower table, numbered by their word.
enum class LowerEntry : int {
#define MORVANE_LOWER_ENUMERATOR(word, level, Result, Name, failure, Parameters) Name = (word),
    MORVANE_LOWER_ENTRIES(MORVANE_LOWER_ENUMERATOR)
#undef MORVANE_LOWER_ENUMERATOR
};

// What an entry's first word is.
enum class LowerLevel { Volume, Handle };

// An entry as the list declares it: its function type, its slot, its level
// and what it returns when it fails.
template <LowerEntry>
struct LowerEntryTraits;

#define MORVANE_LOWER_TRAITS(word, level, Result, Name, failure, Parameters) \
    template <>                                                                \
    struct LowerEntryTraits<LowerEntry::Name> {                                \
        using Fn = Name##Fn;                                                   \
        static constexpr Name##Fn* LowerHooks::*kSlot = &LowerHooks::Name;     \
        static constexpr LowerLevel kLevel = LowerLevel::level;                \
        static Result Failure() { return failure; }                            \
    };
MORVANE_LOWER_ENTRIES(MORVANE_LOWER_TRAITS)
#undef MORVANE_LOWER_TRAITS

// "CreateFileW": the slot's name.
inline const char* EntryName(LowerEntry entry) {
    switch (entry) {
#define MORVANE_LOWER_NAME(word, level, Result, Name, failure, Parameters) \
    case LowerEntry::Name:                                                 \
        return #Name;
        MORVANE_LOWER_ENTRIES(MORVANE_LOWER_NAME)
#undef MORVANE_LOWER_NAME
    }
    return "";
}

inline LowerLevel EntryLevel(LowerEntry entry) {
    switch (entry) {
#define MORVANE_LOWER_LEVEL(word, level, Result, Name, failure, Parameters) \
    case LowerEntry::Name:                                                  \
        return LowerLevel::level;
        MORVANE_LOWER_ENTRIES(MORVANE_LOWER_LEVEL)
#undef MORVANE_LOWER_LEVEL
    }
    return LowerLevel::Volume;
}
