// The last line of a command that stores or converts files, and the same
// facts in its --json document: how many files, their bytes before and
// after, the ratio of the two, and the time taken.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "cli/json_output.h"
#include "platform/types.h"

struct WorkSummary {
    ULONGLONG files = 0;
    ULONGLONG bytesBefore = 0;
    ULONGLONG bytesAfter = 0;
    double seconds = 0;
};

// Measures the time from its making to Seconds().
class WorkTimer {
public:
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// "3 files, 1048576 (1.0 MiB) -> 4096 (4.0 KiB), ratio 0.4%, 0.2 s"
std::string DescribeWork(const WorkSummary& summary);

// The members "files", "bytes_before", "bytes_after", "ratio" (after / before;
// null for nothing before) and "seconds" of the object being written.
void WriteWorkMembers(JsonWriter& json, const WorkSummary& summary);

// The files of a copy (put, get) as they end, and the report at the end:
// with `json`, the document {"command", the work's members, "failed":
// [names]} on stdout; else, on a terminal only, "VERB " and DescribeWork on
// stderr, below where the bar was.
class CopyTally {
public:
    void Done(ULONGLONG bytesBefore, ULONGLONG bytesAfter);
    void Failed(const std::string& name) { failed_.push_back(name); }
    bool AllDone() const { return failed_.empty(); }
    void Report(const char* command, const char* verb, bool json);

private:
    WorkTimer timer_;
    WorkSummary summary_;
    std::vector<std::string> failed_;
};
