/*
 * Checks the figures worked out from a statvfs record: the bytes and files an ordinary user may
 * still write, the reserve held back, and what is usable beyond it. The records are filled in by
 * hand, so sizes no real disk has can be tried, and results must stop at the 64-bit maximum
 * instead of wrapping round.
 */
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
    // The reserve is a twentieth of the whole size, kept between 8 MiB and 512 MiB: 1 GiB gives
    // 53687091 bytes, while 20 MiB would give 1 MiB and is raised to 8. Usable space is 0 when the
    // reserve exceeds the free bytes. A file total of 0 means no inode limit is reported, hence
    // Top.
    const Case cases[] = {
        // 1 GiB; blocks kept for the superuser are not free.
        {"reserved blocks", 4096, 4096, 262144, 10000, 3000, 65536, 900, 3000 * 4096, 4096, 53687091, 0, 900},
        {"plenty free", 4096, 4096, 262144, 200000, 190000, 65536, 900, 190000ull * 4096, 4096, 53687091,
         190000ull * 4096 - 53687091, 900},
        {"superuser's blocks near 2^63", 4096, 4096, 1ull << 51, 1ull << 51, 10, 0, 0, 40960, 4096, 512 * MiB,
         0, Top},
        {"free bytes past 2^64", 4096, 4096, 1ull << 62, 1ull << 62, 1ull << 61, 0, 0, Top, 4096, 512 * MiB,
         Top - 512 * MiB, Top},
        {"free bytes just past 2^63", 1, 1, 1ull << 63, Top, (1ull << 63) + 5, 10, 5, (1ull << 63) + 5, 1,
         512 * MiB, (1ull << 63) + 5 - 512 * MiB, 5},
        {"small file system", 1024, 1024, 20480, 20000, 20000, 100, 100, 20000 * 1024, 1024, 8 * MiB,
         20000 * 1024 - 8 * MiB, 100},
        {"no fragment size", 0, 512, 100, 60, 50, 0, 0, 25600, 512, 8 * MiB, 0, Top},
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
        // Differs from f_favail on purpose, so using the superuser's count would fail the test.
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
