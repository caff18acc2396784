/*
 * Formats a WorkSummary as one text line or as JSON members. CopyTally adds up files, byte totals
 * and failed names during a copy and stamps the elapsed time in Report. Report then writes either
 * the JSON document on stdout or, only when stderr is a terminal, the text line on stderr.
 */
#include "cli/work_summary.h"

#include <cstdio>
#include <iostream>
#include <limits>

#include "cli/console.h"
#include "cli/formatting.h"

std::string DescribeWork(const WorkSummary& summary) {
    char seconds[32];
    // One decimal is kept: 0.24 seconds shows as "0.2 s".
    std::snprintf(seconds, sizeof seconds, "%.1f s", summary.seconds);
    return std::to_string(summary.files) + (summary.files == 1 ? " file, " : " files, ") +
           ByteCount(summary.bytesBefore) + " -> " + ByteCount(summary.bytesAfter) + ", ratio " +
           StoredRatio(summary.bytesAfter, summary.bytesBefore) + ", " + seconds;
}

void WriteWorkMembers(JsonWriter& json, const WorkSummary& summary) {
    json.Member("files", summary.files);
    json.Member("bytes_before", summary.bytesBefore);
    json.Member("bytes_after", summary.bytesAfter);
    // With nothing before, the ratio is NaN rather than a division by zero; otherwise 4096 after
    // over 1048576 before gives 0.00390625.
    json.Member("ratio", summary.bytesBefore == 0 ? std::numeric_limits<double>::quiet_NaN()
                                                  : static_cast<double>(summary.bytesAfter) /
                                                        static_cast<double>(summary.bytesBefore));
    json.Member("seconds", summary.seconds);
}

void CopyTally::Done(ULONGLONG bytesBefore, ULONGLONG bytesAfter) {
    ++summary_.files;
    summary_.bytesBefore += bytesBefore;
    summary_.bytesAfter += bytesAfter;
}

void CopyTally::Report(const char* command, const char* verb, bool json) {
    // The time is taken at each Report, measuring from the tally's construction.
    summary_.seconds = timer_.Seconds();
    if (json) {
        JsonWriter document(std::cout);
        document.BeginObject();
        document.Member("command", command);
        WriteWorkMembers(document, summary_);
        document.Key("failed").BeginArray();
        for (const std::string& name : failed_) {
            document.String(name);
        }
        document.EndArray();
        document.EndObject();
    } else if (StderrIsTerminal()) {
        std::cerr << verb << " " << DescribeWork(summary_)
                  << (failed_.empty() ? "" : "; " + std::to_string(failed_.size()) + " failed") << "\n";
    }
}
