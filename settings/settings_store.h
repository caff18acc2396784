// The filter's two settings, kept as REG_DWORD values "ENABLE" and "LEVEL" in
// the key HKEY_LOCAL_MACHINE\System\StorageManager\FATFS\Filters\Morvane.
// The filter reads them at every close; Manager reads them when its dialog
// opens and writes them on OK; the morvane command shows and sets them.
// Nothing is cached, nothing creates the key.
#pragma once

#include "platform/types.h"

extern const WCHAR kFilterSettingsKey[];
extern const WCHAR kEnableValue[];  // "ENABLE"
extern const WCHAR kLevelValue[];   // "LEVEL"

struct FilterSettings {
    DWORD enable;  // 0: off, anything else: on
    LONG level;    // the zlib level, passed to compress2 unchanged
    // What the key holds, for those who show it: a value that is not there
    // reads as its preset above (ENABLE 0, off; LEVEL 9).
    bool keyFound;
    bool enableFound;
    bool levelFound;
};

// The one read, as the device's filter reads: open the key, query "ENABLE",
// query "LEVEL", close. A query that succeeds gives what it read, whatever
// the value's type; a missing key or value leaves the preset.
FilterSettings ReadSettings();

// Sets "ENABLE" and "LEVEL" as one change, so that writers at the same time
// never leave one's ENABLE beside another's LEVEL. When the key is missing
// nothing is written and nothing is created (ERROR_FILE_NOT_FOUND). Returns
// ERROR_SUCCESS or the registry's error.
LONG WriteSettings(DWORD enable, LONG level);
