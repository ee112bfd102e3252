#pragma once

#include "platform/Result.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/statvfs.h>

namespace Zovt::Platform {

// What a file system keeps free for the rest of the system whatever the program writes: a margin
// of 1 % of its size, at most 64 MiB, so that only a write that would leave it all but full is
// refused. On a 1 GiB file system that is 10.2 MiB; from 6.25 GiB on, 64 MiB.
inline constexpr std::uint64_t ReserveShareDivisor = 100; // 1 %
inline constexpr std::uint64_t MaximumReserve = 64ull << 20;

struct DiskSpace
{
    std::uint64_t bytes = 0; // free for an unprivileged writer
    std::uint64_t blockSize = 1;
    std::uint64_t files = UINT64_MAX; // inodes; UINT64_MAX when the file system has no such limit
    std::uint64_t reserve = 0;

    // What may be written before the reserve is touched.
    std::uint64_t usable() const { return bytes > reserve ? bytes - reserve : 0; }
};

inline constexpr std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

inline constexpr std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

inline constexpr std::uint64_t reserveFor(std::uint64_t fileSystemBytes)
{
    return std::min(fileSystemBytes / ReserveShareDivisor, MaximumReserve);
}

// Blocks kept for the superuser are not free for the program: f_bavail, not f_bfree.
inline DiskSpace diskSpaceFrom(const struct statvfs &info)
{
    const std::uint64_t block = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    DiskSpace space;
    space.blockSize = std::max<std::uint64_t>(block, 1);
    space.bytes = saturatingProduct(info.f_bavail, block);
    space.reserve = reserveFor(saturatingProduct(info.f_blocks, block));
    if (info.f_files != 0)
        space.files = info.f_favail;
    return space;
}

// The file system's figures for an open file or folder on it; the error is the system's text.
inline Result<DiskSpace> diskSpaceOf(int fd)
{
    struct statvfs info = {};
    if (::fstatvfs(fd, &info) != 0)
        return Error{QString::fromLocal8Bit(std::strerror(errno))};
    return diskSpaceFrom(info);
}

inline QString mebibytes(std::uint64_t bytes)
{
    return QString::number(double(bytes) / double(1 << 20), 'f', 1) + QStringLiteral(" MiB");
}

} // namespace Zovt::Platform
