#include <chrono>
#include <iostream>
#include <thread>

#include "cli/command_support.h"
#include "cli/console.h"
#include "platform/last_error.h"
#include "storage/error_codes.h"

void ReportFailure(const std::string& subject, const std::string& reason) {
    // On a terminal the line may hold a progress bar: the message takes its
    // place, and the bar comes back below it at its next redraw.
    std::cerr << (StderrIsTerminal() ? "\r\033[K" : "") << "morvane: " << subject << ": " << reason << std::endl;
}

std::string LastErrorText() { return ErrorText(GetLastError()); }

namespace {

// How long a mount that is being unmounted may take to end its process.
constexpr auto kUnmountGrace = std::chrono::seconds(2);

}  // namespace

std::unique_ptr<FilteredVolume> OpenVolume(const std::string& backing, VolumeLock::Access access, VolumeLock* lock) {
    std::string error;
    VolumeLock::Outcome outcome = lock->Acquire(backing, access, &error);
    const auto deadline = std::chrono::steady_clock::now() + kUnmountGrace;
    while (outcome == VolumeLock::Outcome::kInUse && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        outcome = lock->Acquire(backing, access, &error);
    }
    switch (outcome) {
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
