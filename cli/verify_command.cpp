// morvane verify [--repair] [--json] DIR: checks a whole volume as stored (a
// backing directory): every packed file must decode whole to the length its
// header states. Lists the orphans that work which did not end leaves
// behind (volume_scan.h), with what each holds, so that their content can be
// recovered; --repair puts them in order (orphan_repair.h). That holds only
// while nobody else uses the volume, so verify holds it alone; a volume in
// use (mounted, or by another command, whose reads make working copies too)
// is still checked, read only, and its "TMP" files are shown as belonging to
// open files. A repair is refused on a volume in use, as every command that
// writes is.
#include "cli/command_support.h"
#include "cli/orphan_repair.h"
#include "cli/subcommands.h"
#include "cli/verify_report.h"
#include "storage/volume_lock.h"

namespace {

struct VerifyOptions {
    std::string directory;
    bool repair = false;
    bool json = false;
};

int VerifyVolume(const VerifyOptions& options) {
    VerifyFindings findings;
    findings.directory = options.directory;
    VolumeLock lock;
    std::unique_ptr<FilteredVolume> volume;
    if (options.repair) {
        volume = OpenVolume(options.directory, VolumeLock::Access::kExclusive, &lock);
        if (!volume) {
            return 1;
        }
    } else {
        std::string reason;
        const VolumeLock::Outcome hold = lock.Acquire(options.directory, VolumeLock::Access::kExclusive, &reason);
        if (hold == VolumeLock::Outcome::kFailed) {
            ReportFailure(options.directory, reason);
            return 1;
        }
        findings.inUse = hold == VolumeLock::Outcome::kInUse;
    }
    std::string error;
    if (!ScanVolume(std::filesystem::u8path(options.directory), &findings.files, &error)) {
        ReportFailure(options.directory, error);
        return 1;
    }
    if (volume) {
        findings.outcomes = RepairOrphans(*volume, findings.files);
        findings.repaired = true;
    }
    return ReportVerify(findings, options.json);
}

}  // namespace

void AddVerifyCommand(CLI::App& app, int* status) {
    auto options = std::make_shared<VerifyOptions>();
    auto* command = app.add_subcommand(
        "verify", "Check that every packed file of a volume decodes whole; list orphan \\TMP files left by a power "
                  "loss, or put them in order with --repair.");
    command->add_option("DIR", options->directory, "the volume as stored: a backing directory")->required();
    command->add_flag("--repair", options->repair,
                      "remove the orphans that hold nothing new, move the others into /FOUND.000 (the volume must "
                      "not be in use)");
    command->add_flag("--json", options->json, "write the report as one JSON document");
    command->callback([options, status] { *status = VerifyVolume(*options); });
}
