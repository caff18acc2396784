// morvane get [-r] [--json] BACKING PATH [LOCAL]: copies a volume file, or
// with -r a volume directory's tree, unpacked, to the host. A host file is
// replaced only by a whole copy: a failed get leaves it as it was.
#include <filesystem>

#include "cli/command_support.h"
#include "cli/local_replacement.h"
#include "cli/progress_bar.h"
#include "cli/subcommands.h"
#include "cli/volume_transfer.h"
#include "cli/volume_tree.h"
#include "cli/work_summary.h"
#include "storage/volume_path.h"

namespace fs = std::filesystem;

namespace {

struct GetOptions {
    std::string backing;
    std::string name;
    std::string local;
    bool recursive = false;
    bool json = false;
};

// Writes one volume file to `local` through a LocalReplacement, so the host file changes only when
// Commit succeeds. On any early return the replacement's destructor removes the temporary copy.
// CopyFromVolume advances `progress` as bytes move.
bool GetOne(const FilteredVolume& volume, const std::string& name, const fs::path& local, ProgressBar& progress) {
    LocalReplacement copy(local);
    if (!copy.IsOpen()) {
        ReportFailure(local.u8string(), "cannot be written");
        return false;
    }
    if (!CopyFromVolume(volume, name, copy.Stream(), &progress)) {
        return false;
    }
    if (!copy.Commit()) {
        ReportFailure(local.u8string(), "cannot be written");
        return false;
    }
    return true;
}

// Takes the options by value because it fills in a default LOCAL.
int Get(GetOptions options) {
    VolumeLock lock;
    std::unique_ptr<FilteredVolume> volume = OpenVolume(options.backing, VolumeLock::Access::kShared, &lock);
    if (!volume) {
        return 1;
    }
    const WString path = ToVolumePath(options.name);
    // The root is taken as a directory without asking the filter. Any other path asks for its
    // attributes.
    const DWORD attributes = path == WIDE("\\") ? FILE_ATTRIBUTE_DIRECTORY
                                                : volume->Filter().GetFileAttributesW(volume->Word(), path.c_str());
    // A path with invalid attributes counts as a file here, and its failure is left to
    // CollectVolumeTree.
    const bool directory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (directory && !options.recursive) {
        ReportFailure(options.name, "is a directory (use -r to copy its tree)");
        return 1;
    }
    if (options.local.empty()) {
        const std::string spelled = ToUtf8(path);
        // The default LOCAL is the part after the last backslash: "\docs\a.txt" gives "a.txt", and
        // the root gives ".". With no backslash, rfind yields npos, npos + 1 wraps to 0, and the
        // whole name is kept.
        options.local = path == WIDE("\\") ? "." : spelled.substr(spelled.rfind('\\') + 1);
    }
    const fs::path local = fs::u8path(options.local);
    std::vector<VolumeEntry> entries;
    // Collection can fail yet still return entries. The copy then goes on with what was found, and
    // `result` stays 1.
    int result = CollectVolumeTree(*volume, {options.name}, true, &entries) ? 0 : 1;
    if (entries.empty() && result != 0) {
        return 1;
    }
    // Where each entry goes: below LOCAL for a tree, LOCAL itself for one file.
    const std::string base = directory ? ToUtf8(path == WIDE("\\") ? WString() : path) : std::string();
    auto destination = [&](const VolumeEntry& entry) {
        if (!directory) {
            return local;
        }
        std::string below = entry.name.substr(base.size() + 1);
        return local / fs::u8path(below);
    };
    ULONGLONG work = 0;
    ULONGLONG files = 0;
    std::error_code error;
    // create_directories returns false when the directory already exists. Only a set error code
    // counts as failure.
    if (directory && !fs::create_directories(local, error) && error) {
        ReportFailure(options.local, error.message());
        return 1;
    }
    // The first pass creates every directory before any file is copied. It also sums the work and
    // counts the files, so the progress bar knows its total up front.
    for (const VolumeEntry& entry : entries) {
        if (entry.directory) {
            if (!fs::create_directories(destination(entry), error) && error) {
                ReportFailure(destination(entry).u8string(), error.message());
                return 1;
            }
        } else {
            work += TransferWork(entry.unpackedSize);
            ++files;
        }
    }
    CopyTally tally;
    {
        // The per-file count is passed only for more than one file. The bar lives in its own
        // block, so it is destroyed before the summary is printed.
        ProgressBar progress("get", work, files > 1 ? files : 0);
        for (const VolumeEntry& entry : entries) {
            if (entry.directory) {
                continue;
            }
            // A failed file does not stop the rest: each outcome is recorded in the tally, and the
            // bar moves on either way.
            if (GetOne(*volume, entry.name, destination(entry), progress)) {
                tally.Done(entry.storedSize, entry.unpackedSize);
            } else {
                tally.Failed(entry.name);
            }
            progress.FileDone();
        }
    }
    tally.Report("get", "copied", options.json);
    // The command fails if collecting the tree failed or any single copy failed.
    result = tally.AllDone() ? result : 1;
    return result;
}

}  // namespace

void AddGetCommand(CLI::App& app, int* status) {
    auto options = std::make_shared<GetOptions>();
    auto* command = app.add_subcommand("get", "Copy a file (with -r a tree) of the volume, unpacked, to the host.");
    command->add_option("BACKING", options->backing, kBackingHelp)->required();
    command->add_option("PATH", options->name, "the file (with -r, or directory) on the volume")->required();
    command->add_option("LOCAL", options->local, "the host file or directory to write (default: PATH's name, here)");
    command->add_flag("-r,--recursive", options->recursive, "copy a directory's whole tree into LOCAL");
    command->add_flag("--json", options->json, "print a summary of the work as one JSON document");
    command->callback([options, status] { *status = Get(*options); });
}
