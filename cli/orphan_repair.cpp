#include "cli/orphan_repair.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>

#include "cli/command_support.h"
#include "cli/content_comparison.h"
#include "platform/last_error.h"
#include "storage/filter_file.h"
#include "storage/volume_path.h"

namespace fs = std::filesystem;

namespace {

// chkdsk's numbering: FILE0000.CHK to FILE9999.CHK.
constexpr int kFoundNames = 10000;

struct Metadata {
    FILETIME times[3] = {};  // creation, last access, last write
    DWORD attributes = 0;
};

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

bool IsZero(const FILETIME& time) { return time.dwLowDateTime == 0 && time.dwHighDateTime == 0; }

// How many of its creation and last-write times `file` shares with
// `orphan`. Not the last access: any read changes it, this repair's own
// comparisons included, so it tells nothing of where a copy came from.
int SharedTimes(const Metadata& orphan, const Metadata& file) {
    int shared = 0;
    for (int i : {0, 2}) {
        shared += !IsZero(orphan.times[i]) && SameTime(orphan.times[i], file.times[i]) ? 1 : 0;
    }
    return shared;
}

// The content's length: the header's for a packed file.
ULONGLONG ContentLength(const StoredFileReport& report) {
    return report.packed ? report.unpackedLength : report.storedSize;
}

// Plain and empty, or packed with a stream cut short before it gave a byte:
// there is no content to keep. (A whole new copy of an empty content is
// kept: it says a file was emptied.)
bool HoldsNoByte(const StoredFileReport& report) {
    return report.packed ? report.streamCut && report.produced == 0 : report.storedSize == 0;
}

// FAT folds the ASCII letters of the folder's name like any other.
bool InFoundFolder(const ScannedFile& file) {
    const std::string prefix = std::string(kFoundFolder) + "/";
    return file.name.size() > prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), file.name.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// A file as the repair sees it: where it lies now, what it holds, and its
// times and attributes as the volume gives them (asked once).
struct Place {
    const ScannedFile* file;
    fs::path hostPath;
    WString volumePath;
    std::string name;
    std::optional<Metadata> metadata;
};

class Repair {
public:
    Repair(const FilteredVolume& volume, const std::vector<ScannedFile>& files)
        : volume_(volume), filter_(volume.Filter()) {
        for (const ScannedFile& file : files) {
            Place place{&file, file.hostPath, VolumePathOf(file), file.name, std::nullopt};
            (file.role == FileRole::kStored ? stored_ : orphans_).push_back(place);
        }
    }

    std::vector<RepairOutcome> Run() {
        std::map<const ScannedFile*, RepairOutcome> outcomes;
        auto decide = [&outcomes](const Place& orphan, RepairOutcome outcome) {
            outcomes.emplace(orphan.file, std::move(outcome));
        };
        // Moves first: every removal below is proven against a file in its final place.
        for (Place& orphan : orphans_) {
            const StoredFileReport& report = orphan.file->report;
            if (!report.readable) {
                decide(orphan, Left(report.error));
            } else if (IsContentCarrier(orphan) && report.packed && report.streamValid) {
                decide(orphan, Keep(orphan, "whole content that never reached its name", false));
            }
        }
        for (Place& orphan : orphans_) {
            const StoredFileReport& report = orphan.file->report;
            if (outcomes.count(orphan.file) != 0 || !IsContentCarrier(orphan)) {
                continue;
            }
            if (HoldsNoByte(report)) {
                decide(orphan, Remove(orphan, "it holds no byte"));
            } else if (!report.packed) {
                const Place* same = SameAs(orphan);
                decide(orphan, same != nullptr
                                   ? Remove(orphan, "the same content, times and attributes as /" + same->name +
                                                        ": a copy made for reading")
                                   : Keep(orphan, "no stored file carrying its times holds its content", false));
            }
        }
        for (Place& orphan : orphans_) {
            if (outcomes.count(orphan.file) != 0 || !IsContentCarrier(orphan)) {
                continue;
            }
            // Damaged as a packed file: a new copy cut short, or a working
            // copy whose content begins like a packed file.
            const Place* source = orphan.file->report.streamCut ? SourceOf(orphan) : nullptr;
            const Place* same = source == nullptr ? SameAs(orphan) : nullptr;
            decide(orphan, source != nullptr
                               ? Remove(orphan, "a new copy cut short, whose every byte is the start of /" +
                                                    source->name + ", whole: the close it belonged to never replaced "
                                                                   "anything")
                           : same != nullptr
                               ? Remove(orphan, "read as plain, the same content, times and attributes as /" +
                                                    same->name + ": a working copy of content that begins like a "
                                                                 "packed file")
                               : Keep(orphan, "no whole file of the card holds what it gives", true));
        }
        for (Place& orphan : orphans_) {
            if (outcomes.count(orphan.file) == 0) {
                decide(orphan, Remove(orphan, "a file deleted while it was open; nothing names it any more"));
            }
        }
        std::vector<RepairOutcome> inScanOrder;
        for (const Place& orphan : orphans_) {
            inScanOrder.push_back(std::move(outcomes.at(orphan.file)));
        }
        return inScanOrder;
    }

private:
    // A working copy, a new copy or a put's content: all but the files a
    // mount kept for descriptors that no longer exist.
    static bool IsContentCarrier(const Place& orphan) { return orphan.file->role != FileRole::kUnlinkedOpen; }

    const Metadata* MetadataOf(Place& place) {
        if (!place.metadata) {
            WIN32_FIND_DATAW data{};
            FilterSearch search(filter_,
                                filter_.FindFirstFileW(volume_.Word(), nullptr, place.volumePath.c_str(), &data));
            Metadata metadata;
            if (search.IsOpen()) {
                metadata.times[0] = data.ftCreationTime;
                metadata.times[1] = data.ftLastAccessTime;
                metadata.times[2] = data.ftLastWriteTime;
                metadata.attributes = data.dwFileAttributes;
                place.metadata = metadata;
            }
        }
        return place.metadata ? &*place.metadata : nullptr;
    }

    // A stored file, a file a mount kept for an unlinked one, or a new copy
    // already kept, whose content is the bytes of `orphan` and that carries
    // its last-write time and attributes.
    const Place* SameAs(Place& orphan) {
        const Metadata* own = MetadataOf(orphan);
        if (own == nullptr) {
            return nullptr;
        }
        auto same = [&](Place& candidate) {
            if (ContentLength(candidate.file->report) != orphan.file->report.storedSize) {
                return false;
            }
            const Metadata* theirs = MetadataOf(candidate);
            return theirs != nullptr && SameTime(theirs->times[2], own->times[2]) &&
                   theirs->attributes == own->attributes &&
                   SameContent(CompareContent(candidate.hostPath, candidate.file->report, orphan.hostPath));
        };
        for (std::vector<Place>* group : {&stored_, &kept_}) {
            for (Place& candidate : *group) {
                if (same(candidate)) {
                    return &candidate;
                }
            }
        }
        for (Place& candidate : orphans_) {
            if (candidate.file->role == FileRole::kUnlinkedOpen && same(candidate)) {
                return &candidate;
            }
        }
        return nullptr;
    }

    // The plain file, stored or kept, of the length the cut new copy
    // `orphan` states, that begins with every byte the copy gives.
    const Place* SourceOf(const Place& orphan) {
        const StoredFileReport& report = orphan.file->report;
        for (std::vector<Place>* group : {&stored_, &kept_}) {
            for (Place& candidate : *group) {
                if (!candidate.file->report.packed && candidate.file->report.storedSize == report.unpackedLength &&
                    BeginsTheSame(CompareContent(orphan.hostPath, report, candidate.hostPath))) {
                    return &candidate;
                }
            }
        }
        return nullptr;
    }

    // The one stored file outside FOUND.000 that shares the most of those times with
    // `orphan`, if one alone does.
    std::string OwnerOf(Place& orphan) {
        const Metadata* own = MetadataOf(orphan);
        if (own == nullptr) {
            return "";
        }
        int best = 0;
        const Place* owner = nullptr;
        for (Place& candidate : stored_) {
            const Metadata* theirs = InFoundFolder(*candidate.file) ? nullptr : MetadataOf(candidate);
            const int shared = theirs != nullptr ? SharedTimes(*own, *theirs) : 0;
            if (shared > best) {
                best = shared;
                owner = &candidate;
            } else if (shared == best) {
                owner = nullptr;
            }
        }
        return owner != nullptr ? owner->name : "";
    }

    static RepairOutcome Left(const std::string& failure) {
        RepairOutcome outcome{};
        outcome.action = RepairOutcome::Action::kLeft;
        outcome.failure = failure;
        return outcome;
    }

    RepairOutcome Remove(Place& orphan, const std::string& why) {
        // A read-only orphan (a working copy carries its stored file's
        // attributes) must lose the bit before FAT lets it go.
        const DWORD attributes = filter_.GetFileAttributesW(volume_.Word(), orphan.volumePath.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            filter_.SetFileAttributesW(volume_.Word(), orphan.volumePath.c_str(),
                                       attributes & ~FILE_ATTRIBUTE_READONLY);
        }
        if (!filter_.DeleteFileW(volume_.Word(), orphan.volumePath.c_str())) {
            return Left("cannot be removed: " + LastErrorText());
        }
        RepairOutcome outcome{};
        outcome.action = RepairOutcome::Action::kRemoved;
        outcome.why = why;
        return outcome;
    }

    RepairOutcome Keep(Place& orphan, const std::string& why, bool damaged) {
        RepairOutcome outcome{};
        outcome.why = why;
        outcome.damaged = damaged;
        outcome.owner = OwnerOf(orphan);  // before the move: the times stay, the place does not
        std::string failure;
        if (!MoveToFound(orphan, &failure)) {
            return Left(failure);
        }
        outcome.action = RepairOutcome::Action::kKept;
        outcome.keptAs = orphan.name;
        kept_.push_back(orphan);
        return outcome;
    }

    // "\FOUND.000", made if missing; its spelling on the volume, or empty.
    bool FoundFolder(std::string* failure) {
        if (!foundSpelling_.empty()) {
            return true;
        }
        const WString folder = ToVolumePath(kFoundFolder);
        if (!filter_.CreateDirectoryW(volume_.Word(), folder.c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) {
            *failure = "cannot make /" + std::string(kFoundFolder) + ": " + LastErrorText();
            return false;
        }
        // A folder that was there already keeps its own spelling of the name.
        WIN32_FIND_DATAW data{};
        FilterSearch search(filter_, filter_.FindFirstFileW(volume_.Word(), nullptr, folder.c_str(), &data));
        if (!search.IsOpen() || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            *failure = "/" + std::string(kFoundFolder) + " is not a folder";
            return false;
        }
        foundSpelling_ = ToUtf8(WString(data.cFileName));
        return true;
    }

    bool MoveToFound(Place& orphan, std::string* failure) {
        if (!FoundFolder(failure)) {
            return false;
        }
        for (; nextFound_ < kFoundNames; ++nextFound_) {
            char leaf[24];
            std::snprintf(leaf, sizeof leaf, "FILE%04d.CHK", nextFound_);
            const std::string name = foundSpelling_ + "/" + leaf;
            const WString target = ToVolumePath(name);
            if (filter_.GetFileAttributesW(volume_.Word(), target.c_str()) != INVALID_FILE_ATTRIBUTES) {
                continue;
            }
            if (filter_.MoveFileW(volume_.Word(), orphan.volumePath.c_str(), target.c_str())) {
                orphan.hostPath = fs::u8path(volume_.Root()) / fs::u8path(foundSpelling_) / leaf;
                orphan.volumePath = target;
                orphan.name = name;
                ++nextFound_;
                return true;
            }
            if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) {
                *failure = "cannot be moved to /" + name + ": " + LastErrorText();
                return false;
            }
        }
        *failure = "/" + foundSpelling_ + " holds no free name";
        return false;
    }

    const FilteredVolume& volume_;
    const FilterEntries& filter_;
    std::vector<Place> stored_;
    std::vector<Place> orphans_;
    std::vector<Place> kept_;  // copies of the orphans kept, in their new places
    std::string foundSpelling_;
    int nextFound_ = 0;
};

}  // namespace

std::vector<RepairOutcome> RepairOrphans(const FilteredVolume& volume, const std::vector<ScannedFile>& files) {
    return Repair(volume, files).Run();
}
