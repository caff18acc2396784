// What every subcommand shares: how it reports a failure and how it opens
// the volume it works on.
#pragma once

#include <memory>
#include <string>

#include "storage/filtered_volume.h"
#include "storage/volume_lock.h"

// "morvane: SUBJECT: REASON" on stderr.
void ReportFailure(const std::string& subject, const std::string& reason);

// The calling thread's last error, as a phrase.
std::string LastErrorText();

// The backing directory held in *lock (shared by a subcommand that only
// reads, exclusive for one that changes the volume or serves it) and opened
// as a volume with the filter above it; null after reporting why not, such as
// a volume in use by a mount. A volume in use is tried again for a moment
// before it is reported: a mount lets go of it only when its process ends,
// a little after the unmount has returned. *lock must outlive the volume.
std::unique_ptr<FilteredVolume> OpenVolume(const std::string& backing, VolumeLock::Access access, VolumeLock* lock);

// Why a volume held by someone else is refused.
constexpr const char* kVolumeInUse = "in use by a mount or another morvane command (unmount it first)";

// The help text of the BACKING argument of the subcommands that work on a volume.
constexpr const char* kBackingHelp = "the backing directory: the volume's files as stored";
