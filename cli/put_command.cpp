// morvane put [-r] [--json] BACKING LOCAL [PATH]: stores a host file, or with
// -r a host directory's tree, on the volume through the filter, which packs
// each file on close when compression is on.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "cli/command_support.h"
#include "cli/progress_bar.h"
#include "cli/subcommands.h"
#include "cli/volume_transfer.h"
#include "cli/volume_tree.h"
#include "cli/work_summary.h"
#include "platform/last_error.h"
#include "storage/volume_path.h"

namespace fs = std::filesystem;

namespace {

// The parsed command line. `name` stays empty when PATH is not given, and Put then fills it with
// "/" and LOCAL's file name, so LOCAL "notes/a.txt" goes to "/a.txt".
struct PutOptions {
    std::string backing;
    std::string local;
    std::string name;
    bool recursive = false;
    bool json = false;
};

// One host file and the volume name it goes to.
struct Copy {
    fs::path local;
    std::string name;
    // The host size in bytes, read while planning. It feeds the bar's total, the size given to
    // CopyToVolume and the original size in the tally.
    ULONGLONG size = 0;
};

// The directories to make (each before what it holds) and the files to copy
// of the tree `root`, which goes to the volume directory `name`.
bool PlanTree(const fs::path& root, const std::string& name, std::vector<std::string>* directories,
              std::vector<Copy>* copies) {
    // The tree's own directory is listed first, so every entry below it has a parent to be made
    // in.
    directories->push_back(name);
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    // Every entry is gathered before anything is used. Any iteration error ends the walk and fails
    // the plan, and this happens before the volume is opened.
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(*it);
    }
    if (error) {
        ReportFailure(root.u8string(), error.message());
        return false;
    }
    // Paths compare element by element, so a directory sorts before everything it holds ("root/a"
    // < "root/a/x" < "root/b"). That gives the parent-first order the directory list needs and a
    // repeatable copy order.
    std::sort(entries.begin(), entries.end());
    for (const fs::directory_entry& entry : entries) {
        // Root "/home/u/docs", entry "/home/u/docs/sub/f.txt" and name "/docs" give
        // "/docs/sub/f.txt". The generic form keeps forward slashes on Win32 as well.
        const std::string below = name + "/" + entry.path().lexically_relative(root).generic_u8string();
        if (entry.is_directory(error)) {
            directories->push_back(below);
        } else if (entry.is_regular_file(error)) {
            copies->push_back(Copy{entry.path(), below, entry.file_size(error)});
        } else {
            ReportFailure(entry.path().u8string(), "is not a regular file: not stored");
        }
    }
    return true;
}

// All planning happens on the host before the volume is opened. A failed plan sets `result` to 1,
// but Put still goes on with what was planned, so the failure reaches the exit status at the end.
int Put(PutOptions options) {
    const fs::path localPath = fs::u8path(options.local);
    std::error_code error;
    const fs::file_status status = fs::status(localPath, error);
    if (error) {
        ReportFailure(options.local, error.message());
        return 1;
    }
    if (options.name.empty()) {
        options.name = "/" + localPath.filename().u8string();
    }
    std::vector<std::string> directories;
    std::vector<Copy> copies;
    int result = 0;
    // fs::status follows a symbolic link, so a link to a directory counts as a directory here.
    if (fs::is_directory(status)) {
        if (!options.recursive) {
            ReportFailure(options.local, "is a directory (use -r to store its tree)");
            return 1;
        }
        result = PlanTree(localPath, options.name, &directories, &copies) ? 0 : 1;
    } else {
        copies.push_back(Copy{localPath, options.name, fs::file_size(localPath, error)});
        if (error) {
            ReportFailure(options.local, error.message());
            return 1;
        }
    }
    // The exclusive lock is taken only after planning, so a host-side failure returns without ever
    // holding the volume.
    VolumeLock lock;
    std::unique_ptr<FilteredVolume> volume = OpenVolume(options.backing, VolumeLock::Access::kExclusive, &lock);
    if (!volume) {
        return 1;
    }
    for (const std::string& directory : directories) {
        const WString path = ToVolumePath(directory);
        // The root "\\" is never created. A directory that already exists counts as made, so
        // putting a tree again reuses its directories.
        if (path != WIDE("\\") && !volume->Filter().CreateDirectoryW(volume->Word(), path.c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            ReportFailure(directory, LastErrorText());
            return 1;
        }
    }
    // The bar's total is the sum of TransferWork over all planned files, fixed before any copy
    // starts.
    ULONGLONG work = 0;
    for (const Copy& copy : copies) {
        work += TransferWork(copy.size);
    }
    CopyTally tally;
    {
        // A single file passes 0, which gives a bar without a file count. The inner scope destroys
        // the bar, clearing its line, before the summary prints.
        ProgressBar progress("put", work, copies.size() > 1 ? copies.size() : 0);
        for (const Copy& copy : copies) {
            std::ifstream in(copy.local, std::ios::binary);
            VolumeEntry stored;
            // A file that cannot be opened is tallied as failed, and the remaining files are still
            // copied.
            if (!in) {
                ReportFailure(copy.local.u8string(), "cannot be read");
                tally.Failed(copy.name);
            } else if (CopyToVolume(*volume, in, copy.size, copy.name, &progress) &&
                       FindVolumeEntry(*volume, ToVolumePath(copy.name), &stored)) {
                tally.Done(copy.size, stored.storedSize);
            } else {
                tally.Failed(copy.name);
            }
            // This is called for every file, failed or not, so the file count always reaches the
            // total.
            progress.FileDone();
        }
    }
    tally.Report("put", "stored", options.json);
    // Either a planning failure or any failed copy makes the status 1.
    result = tally.AllDone() ? result : 1;
    return result;
}

}  // namespace

// The options live in a shared_ptr captured by the callback, so they outlive this function until
// CLI11 parses and runs the subcommand. The status reaches the caller through *status.
void AddPutCommand(CLI::App& app, int* status) {
    auto options = std::make_shared<PutOptions>();
    auto* command = app.add_subcommand("put", "Store a host file (with -r a tree) on the volume, replacing a file of "
                                              "that name.");
    command->add_option("BACKING", options->backing, kBackingHelp)->required();
    command->add_option("LOCAL", options->local, "the host file (with -r, or directory) to store")->required();
    command->add_option("PATH", options->name, "its name on the volume (default: LOCAL's name, in the root)");
    command->add_flag("-r,--recursive", options->recursive, "store a directory's whole tree under PATH");
    command->add_flag("--json", options->json, "print a summary of the work as one JSON document");
    command->callback([options, status] { *status = Put(*options); });
}
