// The volume's size in 32-bit cluster counts.
#include <gtest/gtest.h>

#include "lower/hostdir/cluster_geometry.h"

namespace {

TEST(ClusterGeometryTest, CountsFitThirtyTwoBits) {
    struct Case {
        uint64_t clusterBytes, freeBytes, totalBytes;
        DWORD sectorsPerCluster, freeClusters, totalClusters;
    } cases[] = {
        {4096, 4096 * 100ull, 4096 * 1000ull, 8, 100, 1000},
        {512, 0, 512 * 10ull, 1, 0, 10},
        {100, 1024, 2048, 1, 2, 4},
        // 64 TiB in 4 KiB clusters would be 2^34 of them: the cluster doubles to 32 KiB.
        {4096, 1ull << 45, 1ull << 46, 64, 1u << 30, 1u << 31},
    };
    for (const Case& c : cases) {
        ClusterGeometry geometry = FitClusters(c.clusterBytes, c.freeBytes, c.totalBytes);
        EXPECT_EQ(geometry.bytesPerSector, 512u);
        EXPECT_EQ(geometry.sectorsPerCluster, c.sectorsPerCluster);
        EXPECT_EQ(geometry.freeClusters, c.freeClusters);
        EXPECT_EQ(geometry.totalClusters, c.totalClusters);
    }
}

}  // namespace
