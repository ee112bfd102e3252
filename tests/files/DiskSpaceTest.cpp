#include "platform/files/DiskSpace.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Zovt::Platform;

namespace {

constexpr std::uint64_t MiB = 1ull << 20;
constexpr std::uint64_t Top = UINT64_MAX;

TEST(DiskSpace, FiguresForAnUnprivilegedWriterWithoutOverflow)
{
    struct Case
    {
        const char *name;
        std::uint64_t frsize, bsize, blocks, bfree, bavail, files, favail;
        std::uint64_t bytes, blockSize, reserve, usable, inodes;
    };
    const Case cases[] = {
        // 1 GiB, with a margin of 1 %; blocks kept for the superuser are not free.
        {"reserved blocks", 4096, 4096, 262144, 10000, 3000, 65536, 900, 3000 * 4096, 4096, 10737418,
         3000 * 4096 - 10737418, 900},
        {"plenty free", 4096, 4096, 262144, 200000, 190000, 65536, 900, 190000ull * 4096, 4096, 10737418,
         190000ull * 4096 - 10737418, 900},
        {"within the margin", 4096, 4096, 262144, 2000, 2000, 65536, 900, 2000 * 4096, 4096, 10737418, 0,
         900},
        {"superuser's blocks near 2^63", 4096, 4096, 1ull << 51, 1ull << 51, 10, 0, 0, 40960, 4096, 64 * MiB,
         0, Top},
        {"free bytes past 2^64", 4096, 4096, 1ull << 62, 1ull << 62, 1ull << 61, 0, 0, Top, 4096, 64 * MiB,
         Top - 64 * MiB, Top},
        {"free bytes just past 2^63", 1, 1, 1ull << 63, Top, (1ull << 63) + 5, 10, 5, (1ull << 63) + 5, 1,
         64 * MiB, (1ull << 63) + 5 - 64 * MiB, 5},
        {"64 MiB with 51.5 MiB free", 4096, 4096, 16384, 13184, 13184, 100, 100, 13184 * 4096, 4096, 671088,
         13184 * 4096 - 671088, 100},
        {"at the largest margin", 4096, 4096, 1638400, 1000, 1000, 100, 100, 1000 * 4096, 4096, 64 * MiB, 0,
         100},
        {"no fragment size", 0, 512, 100, 60, 50, 0, 0, 25600, 512, 512, 25600 - 512, Top},
        {"tiny", 512, 512, 1, 1, 1, 0, 0, 512, 512, 5, 507, Top},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct statvfs info = {};
        info.f_frsize = c.frsize;
        info.f_bsize = c.bsize;
        info.f_blocks = c.blocks;
        info.f_bfree = c.bfree;
        info.f_bavail = c.bavail;
        info.f_files = c.files;
        info.f_ffree = c.favail + 7;
        info.f_favail = c.favail;
        const DiskSpace space = diskSpaceFrom(info);
        EXPECT_EQ(space.bytes, c.bytes);
        EXPECT_EQ(space.blockSize, c.blockSize);
        EXPECT_EQ(space.reserve, c.reserve);
        EXPECT_EQ(space.usable(), c.usable);
        EXPECT_EQ(space.files, c.inodes);
    }
}

} // namespace
