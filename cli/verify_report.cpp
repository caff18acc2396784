/*
 * Turns the findings of a volume check into a report, written as text or as one JSON document,
 * plus an exit status. ReportVerify first sends each unreadable or damaged stored file to the
 * failure report, then Count tallies stored files and orphans, and a writer walks the files in
 * order. After a repair, the outcomes match the non-stored files one for one, in the order of
 * findings.files, so both writers consume them with a running index. The status is 0 only when
 * IsClean holds.
 */
#include "cli/verify_report.h"

#include <iostream>

#include "cli/command_support.h"
#include "cli/json_output.h"

namespace {

// The volume's spelling of a file's name in the reports: the filter's
// temporary names with a backslash, as the filter forms them.
std::string Shown(const ScannedFile& file) { return (file.role == FileRole::kTemporary ? "\\" : "/") + file.name; }

// Whether a file decodes whole (a plain file always does, once read).
bool IsWhole(const StoredFileReport& report) { return report.readable && (!report.packed || report.streamValid); }

// kLeft, and any value outside the enum, both give "left".
const char* ActionName(RepairOutcome::Action action) {
    switch (action) {
    case RepairOutcome::Action::kRemoved:
        return "removed";
    case RepairOutcome::Action::kKept:
        return "kept";
    case RepairOutcome::Action::kLeft:
        break;
    }
    return "left";
}

// The tallies shared by the summary line, the JSON members and IsClean.
struct Counts {
    size_t packed = 0;
    size_t damaged = 0;  // stored files, and orphans kept whose content is not whole
    size_t orphans = 0;  // still in their places
    size_t removed = 0;
    size_t kept = 0;
};

// Before a repair, every non-stored file counts as an orphan. After one, only orphans the repair
// left count, and a kept orphan that is damaged adds to `damaged`. For example, three orphans that
// are removed, kept damaged and left give orphans 1, removed 1, kept 1 and damaged +1.
Counts Count(const VerifyFindings& findings) {
    Counts counts;
    for (const ScannedFile& file : findings.files) {
        if (file.role != FileRole::kStored) {
            counts.orphans += findings.repaired ? 0 : 1;
        } else if (!IsWhole(file.report)) {
            ++counts.damaged;
        }
        counts.packed += file.role == FileRole::kStored && file.report.packed ? 1 : 0;
    }
    for (const RepairOutcome& outcome : findings.outcomes) {
        counts.removed += outcome.action == RepairOutcome::Action::kRemoved ? 1 : 0;
        counts.kept += outcome.action == RepairOutcome::Action::kKept ? 1 : 0;
        counts.orphans += outcome.action == RepairOutcome::Action::kLeft ? 1 : 0;
        counts.damaged += outcome.action == RepairOutcome::Action::kKept && outcome.damaged ? 1 : 0;
    }
    return counts;
}

// While the volume is in use its TMP files belong to open files, so they do not make it unclean.
// Damage always does.
bool IsClean(const VerifyFindings& findings, const Counts& counts) {
    return counts.damaged == 0 && (findings.inUse || counts.orphans == 0);
}

// "morvane SUBCOMMAND DIR ARGUMENTS", for the user to run.
std::string Command(const VerifyFindings& findings, const std::string& subcommand, const std::string& arguments) {
    // Directory "/srv/vol", subcommand "rm" and arguments "/TMP" give "morvane rm /srv/vol /TMP".
    // Empty arguments add no trailing space.
    return "morvane " + subcommand + " " + findings.directory + (arguments.empty() ? "" : " " + arguments);
}

// What to do about an orphan that is still there, or was kept.
std::string Hint(const VerifyFindings& findings, const ScannedFile& orphan, const RepairOutcome* outcome) {
    // After a repair, only a kept orphan gets a hint. With a known owner the hint gets the file to
    // a host file named by its leaf, then puts that file back over the owner. With no slash, rfind
    // gives npos, npos + 1 wraps to 0, and the whole name is the leaf.
    if (outcome != nullptr) {
        if (outcome->action != RepairOutcome::Action::kKept) {
            return "";
        }
        const std::string leaf = outcome->keptAs.substr(outcome->keptAs.rfind('/') + 1);
        if (!outcome->owner.empty()) {
            return "put it back with: " + Command(findings, "get", "/" + outcome->keptAs + " " + leaf) + " && " +
                   Command(findings, "put", leaf + " /" + outcome->owner);
        }
        return "recover it with: " + Command(findings, "get", "/" + outcome->keptAs + " FILE");
    }
    const std::string remove = Command(findings, "rm", "/" + orphan.name);
    // An unlinked, still-open orphan is offered only removal. A put temporary is offered recovery
    // or removal. Any other role is offered only recovery.
    if (orphan.role == FileRole::kUnlinkedOpen) {
        return "remove it with: " + remove;
    }
    const std::string recover = "recover it with: " + Command(findings, "get", "/" + orphan.name + " FILE");
    return orphan.role == FileRole::kPutTemporary ? recover + ", or remove it with: " + remove : recover;
}

void WriteText(const VerifyFindings& findings, const Counts& counts) {
    if (findings.inUse) {
        std::cout << findings.directory << ": in use by a mount or another morvane command: checked read only; "
                  << "its TMP files belong to open files\n";
    }
    size_t next = 0;
    for (const ScannedFile& file : findings.files) {
        if (file.role == FileRole::kStored) {
            continue;
        }
        // Stored files are skipped before the index moves, which keeps `next` in step with the
        // outcomes.
        const RepairOutcome* outcome = findings.repaired ? &findings.outcomes[next++] : nullptr;
        const std::string what = OrphanKind(file.role, file.report) + ", " + DescribeStoredFile(file.report);
        // On a volume in use nothing may change, so each temporary file is shown with what it
        // belongs to and gets no hint.
        if (findings.inUse) {
            const char* open = file.role == FileRole::kTemporary      ? "open file's "
                               : file.role == FileRole::kPutTemporary ? "put under way: "
                                                                      : "unlinked, still open: ";
            std::cout << open << Shown(file) << ": " << what << "\n";
            continue;
        }
        if (outcome == nullptr) {
            std::cout << "orphan " << Shown(file) << ": " << what << "\n";
        } else if (outcome->action == RepairOutcome::Action::kLeft) {
            ReportFailure(Shown(file), "left in place: " + outcome->failure);
            continue;
        } else {
            std::cout << ActionName(outcome->action) << " " << Shown(file)
                      << (outcome->action == RepairOutcome::Action::kKept ? " as /" + outcome->keptAs : "") << ": "
                      << what << "; " << outcome->why
                      << (outcome->owner.empty() ? ""
                                                 : "; most likely /" + outcome->owner + "'s, whose times it carries")
                      << "\n";
        }
        const std::string hint = Hint(findings, file, outcome);
        if (!hint.empty()) {
            std::cout << "    " << hint << "\n";
        }
    }
    std::cout << findings.files.size() << " files, " << counts.packed << " packed, " << counts.damaged << " damaged, "
              << counts.orphans
              << (findings.inUse ? " temporary files of open files or puts\n" : " orphan temporary files\n");
    if (findings.repaired) {
        std::cout << "repair: " << counts.removed << " removed, " << counts.kept << " kept in /" << kFoundFolder
                  << ", " << counts.damaged << " damaged\n";
    } else if (!findings.inUse && counts.orphans != 0) {
        std::cout << "put them in order with: " << Command(findings, "verify --repair", "") << "\n";
    }
}

// "damaged" lists only the stored files that are not whole, giving the read error when the file
// could not be read. Orphans carry action fields only after a repair, and "belongedTo" is null
// when no owner is known.
void WriteJson(const VerifyFindings& findings, const Counts& counts) {
    JsonWriter json(std::cout);
    json.BeginObject();
    json.Member("volume", findings.directory);
    json.Member("inUse", findings.inUse);
    json.Member("repaired", findings.repaired);
    json.Member("files", findings.files.size());
    json.Member("packed", counts.packed);
    json.Key("damaged").BeginArray();
    for (const ScannedFile& file : findings.files) {
        if (file.role == FileRole::kStored && !IsWhole(file.report)) {
            json.BeginObject();
            json.Member("name", Shown(file));
            json.Member("reason", file.report.readable ? file.report.damage : file.report.error);
            json.EndObject();
        }
    }
    json.EndArray();
    json.Key("orphans").BeginArray();
    size_t next = 0;
    for (const ScannedFile& file : findings.files) {
        if (file.role == FileRole::kStored) {
            continue;
        }
        json.BeginObject();
        json.Member("name", Shown(file));
        json.Member("kind", OrphanKind(file.role, file.report));
        json.Member("packed", file.report.packed);
        json.Member("storedSize", file.report.storedSize);
        json.Member("unpackedLength", file.report.unpackedLength);
        json.Member("whole", IsWhole(file.report));
        if (findings.repaired) {
            const RepairOutcome& outcome = findings.outcomes[next++];
            json.Member("action", ActionName(outcome.action));
            json.Member("why", outcome.action == RepairOutcome::Action::kLeft ? outcome.failure : outcome.why);
            if (outcome.action == RepairOutcome::Action::kKept) {
                json.Member("keptAs", "/" + outcome.keptAs);
                json.Key("belongedTo");
                outcome.owner.empty() ? json.Null() : json.String("/" + outcome.owner);
            }
        }
        json.EndObject();
    }
    json.EndArray();
    json.Member("orphansLeft", counts.orphans);
    json.Member("removed", counts.removed);
    json.Member("kept", counts.kept);
    json.Member("damagedCount", counts.damaged);
    json.Member("clean", IsClean(findings, counts));
    json.EndObject();
}

}  // namespace

// Each unreadable or damaged stored file is reported as a failure before the report itself, in
// either format, so it shows even when the JSON goes to another consumer.
int ReportVerify(const VerifyFindings& findings, bool json) {
    for (const ScannedFile& file : findings.files) {
        if (file.role == FileRole::kStored && !file.report.readable) {
            ReportFailure(file.hostPath.u8string(), file.report.error);
        } else if (file.role == FileRole::kStored && file.report.packed && !file.report.streamValid) {
            ReportFailure(file.hostPath.u8string(), "damaged: " + file.report.damage);
        }
    }
    const Counts counts = Count(findings);
    if (json) {
        WriteJson(findings, counts);
    } else {
        WriteText(findings, counts);
    }
    return IsClean(findings, counts) ? 0 : 1;
}
