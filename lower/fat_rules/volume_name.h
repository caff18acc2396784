// The names a volume accepts, and their components, as Win32 reads them on
// the device's FAT.
//
// A volume name is UTF-16, begins with a backslash and is relative to the
// volume root; backslash and slash both separate components. A name is
// refused unless every component is a plain FAT name that cannot climb out
// of the root nor name anything but a file of the tree:
//
// - ERROR_INVALID_NAME: no leading backslash (drive and host paths), an empty
//   component (UNC, "\\?\", "\\.\", doubled separators), a component of dots
//   and spaces only ("." and ".." in every spelling Win32 would strip down to
//   them), a control character or one of < > : " | (drive and stream syntax
//   included), a wildcard outside a pattern's last component, a device name
//   (CON, NUL, COM1, LPT1, ... with or without an extension), an unpaired
//   surrogate, a separator at the end of a file to open;
// - ERROR_FILENAME_EXCED_RANGE: a component over 255 units, a name over 259.
//
// As Win32 does, trailing dots and spaces are dropped from each component:
// "\a." and "\a " name "\a". A pattern's last component keeps them when it
// holds a wildcard ("*." means the names without a dot). A single trailing
// separator is accepted where a directory may be meant ("\dir\" names
// "\dir"); "\" alone names the root and has no components.
#pragma once

#include <vector>

#include "platform/types.h"
#include "platform/utf.h"

constexpr size_t kMaxVolumeNameUnits = MAX_PATH - 1;
constexpr size_t kMaxComponentUnits = 255;

enum class NameUse {
    kEntry,    // a file or a directory
    kFile,     // a file to open: no trailing separator
    kPattern,  // a search: the last component may hold * and ?
};

// Splits a volume name into its components, each as the volume keeps it; 0,
// or the error it is refused with.
DWORD SplitVolumeName(const WCHAR* name, NameUse use, std::vector<WString>* components);

// Whether a host's directory entry can be named through the volume as it is
// spelled, so that a search lists only names that the volume's calls reach.
bool IsVolumeComponent(const WString& component);

// Whether a pattern's component holds * or ?.
bool HasWildcards(const WString& component);
