// morvane verify DIR: checks a whole volume as stored (a backing directory):
// every packed file must decode whole to the length its header states. Lists
// the "\TMP<n>" files in the root, which only an interrupted open or close
// leaves behind, with what each holds, so that their content can be
// recovered: a packed one is a new copy that did not reach its name, a plain
// one a working copy. That holds only while nobody else uses the volume, so
// verify holds it alone; a volume in use (mounted, or by another command,
// whose reads make working copies too) is still checked, read only, and its
// "TMP" files are shown as belonging to open files. A put that did not end
// leaves its new content as "morvane-put-N.tmp" beside the file it was to
// replace; those are listed too, and so are the ".fuse_hidden<n>" files in
// which a mount keeps a file unlinked while open until its last close, when
// the mount ended before that close.
#include <algorithm>
#include <iostream>
#include <vector>

#include "cli/command_support.h"
#include "cli/progress_bar.h"
#include "cli/stored_file_report.h"
#include "cli/subcommands.h"
#include "cli/volume_transfer.h"
#include "storage/volume_lock.h"
#include "storage/volume_path.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> StoredFiles(const fs::path& root, std::error_code* error) {
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(root, *error), end; !*error && it != end; it.increment(*error)) {
        if (it->is_regular_file()) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool IsUnlinkedOpenFileName(const std::string& name) { return name.rfind(".fuse_hidden", 0) == 0; }

int VerifyVolume(const std::string& directory) {
    VolumeLock lock;
    std::string reason;
    const VolumeLock::Outcome hold = lock.Acquire(directory, VolumeLock::Access::kExclusive, &reason);
    if (hold == VolumeLock::Outcome::kFailed) {
        ReportFailure(directory, reason);
        return 1;
    }
    const bool inUse = hold == VolumeLock::Outcome::kInUse;
    if (inUse) {
        std::cout << directory << ": in use by a mount or another morvane command: checked read only; "
                  << "its TMP files belong to open files\n";
    }
    const fs::path root = fs::u8path(directory);
    std::error_code error;
    const std::vector<fs::path> files = StoredFiles(root, &error);
    if (error) {
        ReportFailure(directory, error.message());
        return 1;
    }
    size_t packed = 0;
    size_t damaged = 0;
    std::vector<std::pair<std::string, StoredFileReport>> temporaries;
    std::vector<std::pair<std::string, StoredFileReport>> puts;
    std::vector<std::pair<std::string, StoredFileReport>> unlinked;
    {
        ProgressBar progress("verify", files.size());
        for (const fs::path& file : files) {
            const StoredFileReport report = InspectStoredFile(file);
            const std::string name = file.lexically_relative(root).generic_u8string();
            progress.Advance(1);
            if (file.parent_path() == root && IsTemporaryName(ToUtf16(file.filename().u8string()))) {
                temporaries.emplace_back(name, report);
                continue;
            }
            if (IsPutTemporaryName(file.filename().u8string())) {
                puts.emplace_back(name, report);
                continue;
            }
            if (IsUnlinkedOpenFileName(file.filename().u8string())) {
                unlinked.emplace_back(name, report);
                continue;
            }
            if (!report.readable) {
                ReportFailure(file.u8string(), report.error);
                ++damaged;
            } else if (report.packed) {
                ++packed;
                if (!report.streamValid) {
                    ReportFailure(file.u8string(), "damaged: " + report.damage);
                    ++damaged;
                }
            }
        }
    }
    for (const auto& [name, report] : temporaries) {
        if (inUse) {
            std::cout << "open file's \\" << name << ": " << DescribeStoredFile(report) << "\n";
            continue;
        }
        const char* kind = report.packed ? "a packed new copy" : "a plain working copy";
        std::cout << "orphan \\" << name << ": " << kind << ", " << DescribeStoredFile(report) << "\n"
                  << "    recover it with: morvane get " << directory << " /" << name << " FILE\n";
    }
    // What other programs leave beside the files they changed: how each is
    // shown while the volume is in use, and when it is an orphan.
    struct Leftover {
        const std::vector<std::pair<std::string, StoredFileReport>>& files;
        const char* inUse;
        const char* orphan;
        bool recoverable;
    };
    for (const Leftover& kind : {Leftover{puts, "put under way", "the new content of a put that did not end", true},
                                 Leftover{unlinked, "unlinked, still open",
                                          "a file unlinked while open, which the mount ended before closing", false}}) {
        for (const auto& [name, report] : kind.files) {
            if (inUse) {
                std::cout << kind.inUse << ": /" << name << ": " << DescribeStoredFile(report) << "\n";
                continue;
            }
            const std::string remove = "morvane rm " + directory + " /" + name;
            std::cout << "orphan /" << name << ": " << kind.orphan << ", " << DescribeStoredFile(report) << "\n"
                      << (kind.recoverable ? "    recover it with: morvane get " + directory + " /" + name +
                                                 " FILE, or remove it with: " + remove
                                           : "    remove it with: " + remove)
                      << "\n";
        }
    }
    const size_t orphans = temporaries.size() + puts.size() + unlinked.size();
    std::cout << files.size() << " files, " << packed << " packed, " << damaged << " damaged, " << orphans
              << (inUse ? " temporary files of open files or puts\n" : " orphan temporary files\n");
    return damaged == 0 && (inUse || orphans == 0) ? 0 : 1;
}

}  // namespace

void AddVerifyCommand(CLI::App& app, int* status) {
    auto directory = std::make_shared<std::string>();
    auto* command = app.add_subcommand(
        "verify", "Check that every packed file of a volume decodes whole; list orphan \\TMP files left by a power loss.");
    command->add_option("DIR", *directory, "the volume as stored: a backing directory")->required();
    command->callback([directory, status] { *status = VerifyVolume(*directory); });
}
