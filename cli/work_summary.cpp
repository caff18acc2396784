#include "cli/work_summary.h"

#include <cstdio>
#include <limits>

#include "cli/formatting.h"

std::string DescribeWork(const WorkSummary& summary) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", summary.seconds);
    return std::to_string(summary.files) + (summary.files == 1 ? " file, " : " files, ") +
           ByteCount(summary.bytesBefore) + " -> " + ByteCount(summary.bytesAfter) + ", ratio " +
           StoredRatio(summary.bytesAfter, summary.bytesBefore) + ", " + seconds;
}

void WriteWorkMembers(JsonWriter& json, const WorkSummary& summary) {
    json.Member("files", summary.files);
    json.Member("bytes_before", summary.bytesBefore);
    json.Member("bytes_after", summary.bytesAfter);
    json.Member("ratio", summary.bytesBefore == 0 ? std::numeric_limits<double>::quiet_NaN()
                                                  : static_cast<double>(summary.bytesAfter) /
                                                        static_cast<double>(summary.bytesBefore));
    json.Member("seconds", summary.seconds);
}
