// morvane pack [-r] [--level N] [--force] BACKING [PATH...] and morvane
// unpack [-r] BACKING [PATH...]: every plain file stored packed, or every
// packed file stored plain, in place. Each file goes through the filter's own
// close, at settings this process holds for itself (the store others read is
// not touched): the file is opened, marked changed by a flush, and closed, so
// that the close packs it (compression on, at the level) or stores it plain
// (compression off). Every rule of the close holds: the replacement is
// flushed before the stored file is deleted, so a kill or a power loss at any
// moment loses nothing and leaves at most a "\TMP<n>" file that verify names;
// content that begins with the packed magic stays packed, at level 0. Times
// and attributes go with the content, as the close gives them. A second run
// finishes what an interrupted one left.
#include <algorithm>
#include <iostream>
#include <vector>

#include "cli/command_support.h"
#include "cli/formatting.h"
#include "cli/json_output.h"
#include "cli/process_settings.h"
#include "cli/progress_bar.h"
#include "cli/subcommands.h"
#include "cli/volume_tree.h"
#include "cli/work_summary.h"
#include "platform/last_error.h"
#include "settings/settings_store.h"
#include "storage/error_codes.h"
#include "storage/filter_file.h"

namespace {

enum class Direction { kPack, kUnpack };

struct ConvertOptions {
    std::string backing;
    std::vector<std::string> names;
    bool recursive = false;
    int level = 0;  // 0: the settings' level
    bool force = false;
    bool json = false;
};

// What became of one file.
enum class Outcome { kConverted, kKeptPacked, kUnchanged, kFailed, kVolumeFull };

bool IsVolumeFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// Opens the file through the filter, marks the handle changed with a flush
// (which changes no byte) and closes it: the close settles the file as the
// process's settings say. A read-only file cannot be replaced, so its bit is
// cleared for the close and set again after it.
Outcome ConvertFile(const FilteredVolume& volume, Direction direction, const VolumeEntry& before, VolumeEntry* after,
                    std::string* error) {
    const FilterEntries& filter = volume.Filter();
    const bool readOnly = (before.attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly && !filter.SetFileAttributesW(volume.Word(), before.path.c_str(),
                                               before.attributes & ~FILE_ATTRIBUTE_READONLY)) {
        *error = LastErrorText();
        return Outcome::kFailed;
    }
    FilterFile file(filter, filter.CreateFileW(volume.Word(), nullptr, before.path.c_str(), GENERIC_READ,
                                               FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                               nullptr));
    DWORD failure = NO_ERROR;
    if (file.IsOpen()) {
        filter.FlushFileBuffers(file.Word());
        if (!file.Close()) {
            failure = GetLastError();
        }
    } else {
        failure = GetLastError();
    }
    if (readOnly) {
        filter.SetFileAttributesW(volume.Word(), before.path.c_str(), before.attributes);
    }
    if (failure != NO_ERROR) {
        *error = ErrorText(failure);
        return IsVolumeFull(failure) ? Outcome::kVolumeFull : Outcome::kFailed;
    }
    if (!FindVolumeEntry(volume, before.path, after)) {
        *error = "gone after its close: " + LastErrorText();
        return Outcome::kFailed;
    }
    const bool wanted = direction == Direction::kPack;
    if (after->packed == wanted) {
        return Outcome::kConverted;
    }
    return direction == Direction::kUnpack ? Outcome::kKeptPacked : Outcome::kUnchanged;
}

ULONGLONG RoundUp(ULONGLONG size, ULONGLONG cluster) { return (size + cluster - 1) / cluster * cluster; }

// Unpacking a file needs room for its working copy beside the stored file
// until the close deletes the latter; the files grow one after the other.
// False, after saying so, when the volume has not that much free.
bool RoomToUnpack(const FilteredVolume& volume, const std::string& backing, const std::vector<VolumeEntry>& files) {
    const LowerHooks& lower = volume.Lower();
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    if (!lower.GetDiskFreeSpaceW(lower.lowerVolume, WIDE("\\"), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                                 &totalClusters)) {
        return true;  // nothing known: the closes find out, file by file
    }
    const ULONGLONG cluster = std::max<ULONGLONG>(ULONGLONG{sectorsPerCluster} * bytesPerSector, 1);
    ULONGLONG growth = 0;
    ULONGLONG peak = 0;
    for (const VolumeEntry& file : files) {
        const ULONGLONG unpacked = RoundUp(file.unpackedSize, cluster);
        const ULONGLONG stored = RoundUp(file.storedSize, cluster);
        peak = std::max(peak, growth + unpacked);
        growth += unpacked > stored ? unpacked - stored : 0;
    }
    const ULONGLONG free = cluster * freeClusters;
    if (peak <= free) {
        return true;
    }
    ReportFailure(backing, ErrorText(ERROR_DISK_FULL) + ": unpacking needs " + ByteCount(peak) + " free, it has " +
                               ByteCount(free) + "; nothing was changed");
    return false;
}

struct Report {
    WorkSummary work;
    ULONGLONG already = 0;
    std::vector<std::string> keptPacked;
    std::vector<std::pair<std::string, std::string>> failures;
    bool stoppedFull = false;
};

void PrintReport(Direction direction, const ConvertOptions& options, LONG level, const Report& report) {
    const char* command = direction == Direction::kPack ? "pack" : "unpack";
    if (options.json) {
        JsonWriter json(std::cout);
        json.BeginObject();
        json.Member("command", command);
        if (direction == Direction::kPack) {
            json.Member("level", static_cast<double>(level));  // zlib's default is -1
        }
        WriteWorkMembers(json, report.work);
        json.Member("already", report.already);
        json.Key("kept_packed").BeginArray();
        for (const std::string& name : report.keptPacked) {
            json.String(name);
        }
        json.EndArray();
        json.Key("failed").BeginArray();
        for (const auto& [name, error] : report.failures) {
            json.BeginObject();
            json.Member("name", name);
            json.Member("error", error);
            json.EndObject();
        }
        json.EndArray();
        json.Member("stopped_full", report.stoppedFull);
        json.EndObject();
        return;
    }
    for (const std::string& name : report.keptPacked) {
        std::cout << name << ": kept packed (level 0): its content begins with the packed magic\n";
    }
    std::cout << (direction == Direction::kPack ? "packed " : "unpacked ") << DescribeWork(report.work) << "; "
              << report.already << (direction == Direction::kPack ? " already packed" : " already plain");
    if (!report.keptPacked.empty()) {
        std::cout << ", " << report.keptPacked.size() << " kept packed";
    }
    std::cout << ", " << report.failures.size() << " failed\n";
}

int Convert(Direction direction, ConvertOptions options) {
    const LONG level = options.level != 0 ? options.level : ReadSettings().level;
    // zlib takes -1 (its default) and 0 to 9; the close would store every file plain at any other level.
    if (direction == Direction::kPack && (level < -1 || level > 9)) {
        ReportFailure(options.backing, "the settings' LEVEL " + std::to_string(level) +
                                           " is not a zlib level: give one with --level");
        return 1;
    }
    VolumeLock lock;
    std::unique_ptr<FilteredVolume> volume = OpenVolume(options.backing, VolumeLock::Access::kExclusive, &lock);
    if (!volume) {
        return 1;
    }
    if (options.names.empty()) {
        options.names.push_back("/");
        options.recursive = true;
    }
    std::vector<VolumeEntry> entries;
    int status = CollectVolumeTree(*volume, options.names, options.recursive, &entries) ? 0 : 1;
    Report report;
    std::vector<VolumeEntry> todo;
    ULONGLONG totalBytes = 0;
    for (const VolumeEntry& entry : entries) {
        if (entry.directory) {
            continue;
        }
        const bool convert = direction == Direction::kPack ? !entry.packed || options.force : entry.packed;
        if (convert) {
            todo.push_back(entry);
            totalBytes += entry.unpackedSize;
        } else {
            ++report.already;
        }
    }
    if (direction == Direction::kUnpack && !RoomToUnpack(*volume, options.backing, todo)) {
        return 1;
    }
    ProcessSettings settings(direction == Direction::kPack ? 1 : 0, level);
    if (settings.Error() != ERROR_SUCCESS) {
        ReportFailure(options.backing,
                      "cannot set this run's settings: " + ErrorText(static_cast<DWORD>(settings.Error())));
        return 1;
    }
    WorkTimer timer;
    {
        ProgressBar progress(direction == Direction::kPack ? "pack" : "unpack", totalBytes, todo.size());
        for (const VolumeEntry& file : todo) {
            VolumeEntry after;
            std::string error;
            Outcome outcome;
            {
                ProgressBar::Step step(progress, file.unpackedSize, file.name);
                outcome = ConvertFile(*volume, direction, file, &after, &error);
            }
            progress.FileDone();
            switch (outcome) {
            case Outcome::kKeptPacked:
                report.keptPacked.push_back(file.name);
                continue;
            case Outcome::kConverted:
                ++report.work.files;
                report.work.bytesBefore += file.storedSize;
                report.work.bytesAfter += after.storedSize;
                continue;
            case Outcome::kUnchanged:
                error = direction == Direction::kPack ? "left plain by the filter" : "left packed by the filter";
                break;
            case Outcome::kVolumeFull:
                report.stoppedFull = true;
                break;
            case Outcome::kFailed:
                break;
            }
            ReportFailure(file.name, error);
            report.failures.emplace_back(file.name, error);
            status = 1;
            if (report.stoppedFull) {
                ReportFailure(options.backing, std::string(direction == Direction::kPack ? "packing" : "unpacking") +
                                                   " stopped: the volume is full; the files not done are as they were");
                break;
            }
        }
    }
    report.work.seconds = timer.Seconds();
    PrintReport(direction, options, level, report);
    return status;
}

CLI::App* AddConvertCommand(CLI::App& app, Direction direction, int* status,
                            const std::shared_ptr<ConvertOptions>& options) {
    const bool pack = direction == Direction::kPack;
    auto* command = app.add_subcommand(
        pack ? "pack" : "unpack",
        pack ? "Store plain files of the volume packed, in place (the whole volume by default)."
             : "Store packed files of the volume plain, so that it reads without the filter (the whole volume by "
               "default).");
    command->add_option("BACKING", options->backing, kBackingHelp)->required();
    command->add_option("PATH", options->names,
                        "files and directories of the volume (default: all of it); a directory's files, and with -r "
                        "its whole tree");
    command->add_flag("-r,--recursive", options->recursive, "descend into the directories below each PATH");
    command->add_flag("--json", options->json, "print the report as one JSON document");
    command->callback([direction, options, status] { *status = Convert(direction, *options); });
    return command;
}

}  // namespace

void AddPackCommand(CLI::App& app, int* status) {
    auto options = std::make_shared<ConvertOptions>();
    CLI::App* command = AddConvertCommand(app, Direction::kPack, status, options);
    command->add_option("--level", options->level, "the zlib level, 1 fastest to 9 smallest (default: the settings')")
        ->check(CLI::Range(1, 9));
    command->add_flag("--force", options->force, "repack files already packed, at the level");
}

void AddUnpackCommand(CLI::App& app, int* status) {
    AddConvertCommand(app, Direction::kUnpack, status, std::make_shared<ConvertOptions>());
}
