// What verify says about a volume, as text or as one JSON document: its
// files, packed ones and damage, each orphan with what it holds and (after a
// repair) what became of it, then the counts. The exit status follows from
// it: 0 only when the volume is clean (after a repair, once it is done).
#pragma once

#include <string>
#include <vector>

#include "cli/orphan_repair.h"
#include "cli/volume_scan.h"

struct VerifyFindings {
    std::string directory;  // as the user gave it, for the commands the report suggests
    bool inUse = false;     // checked read only beside a mount or another command
    bool repaired = false;  // `outcomes` holds one outcome per orphan, in the scan's order
    std::vector<ScannedFile> files;
    std::vector<RepairOutcome> outcomes;
};

// Writes the report on stdout (damaged stored files also on stderr) and
// returns the exit status.
int ReportVerify(const VerifyFindings& findings, bool json);
