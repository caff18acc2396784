// Settings of the filter that one process holds for itself.
#pragma once

#include "platform/types.h"

// While it lives, every read of the settings in this process gives (enable,
// level), whatever the store holds, and the store itself is neither read nor
// changed; other processes see the store as it is. The morvane command's
// pack and unpack run the filter's own close at a setting of their own so.
// One at a time in a process.
class ProcessSettings {
public:
    ProcessSettings(DWORD enable, LONG level);
    ~ProcessSettings();
    ProcessSettings(const ProcessSettings&) = delete;
    ProcessSettings& operator=(const ProcessSettings&) = delete;

    // ERROR_SUCCESS, or the registry's error: then the reads go to the store.
    LONG Error() const { return error_; }

private:
    LONG error_;
};
