/*
 * Registers all three groups of cases, then hands the command line to the benchmark library to
 * pick and run them.
 */
#include <benchmark/benchmark.h>

#include "bench/cases.h"

int main(int argc, char** argv) {
    RegisterWholeFileBenchmarks();
    RegisterSmallFileBenchmarks();
    RegisterDirectoryLookupBenchmarks();
    benchmark::Initialize(&argc, argv);
    // An unknown flag ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
