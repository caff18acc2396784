#include <iostream>

#include "cli/command_support.h"
#include "platform/last_error.h"
#include "storage/error_codes.h"

void ReportFailure(const std::string& subject, const std::string& reason) {
    std::cerr << "morvane: " << subject << ": " << reason << std::endl;
}

std::string LastErrorText() { return ErrorText(GetLastError()); }

std::unique_ptr<FilteredVolume> OpenVolume(const std::string& backing, VolumeLock::Access access, VolumeLock* lock) {
    std::string error;
    switch (lock->Acquire(backing, access, &error)) {
    case VolumeLock::Outcome::kAcquired:
        break;
    case VolumeLock::Outcome::kInUse:
        ReportFailure(backing, kVolumeInUse);
        return nullptr;
    case VolumeLock::Outcome::kFailed:
        ReportFailure(backing, error);
        return nullptr;
    }
    std::unique_ptr<FilteredVolume> volume = FilteredVolume::Open(backing, &error);
    if (!volume) {
        std::cerr << "morvane: " << error << std::endl;
    }
    return volume;
}
