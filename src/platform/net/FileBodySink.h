#pragma once

#include "HttpBodySink.h"
#include "platform/files/DiskSpace.h"
#include "platform/files/ReplacingFile.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace Zovt::Platform {

// Streams a body into a new file that takes filePath's place once the whole body arrived (see
// ReplacingFile: a link or FIFO of that name is replaced, never written through). Until then, and
// on any failure, filePath is neither created nor replaced.
//
// A body that would eat into the file system's reserve (DiskSpace.h) is refused: a declared length
// at once, a growing one as soon as it passes what is free.
//
// The commit does not wait for the disk: what is downloaded is only kept until it is unpacked, and
// nothing of value is let go before the unpacked set is on the disk.
class FileBodySink : public HttpBodySink
{
public:
    // How the free space of the file's file system is read.
    using SpaceReading = std::function<Result<DiskSpace>(int fd)>;

    explicit FileBodySink(const QString &filePath, SpaceReading readSpace = diskSpaceOf);

    // Cannot create file "<full path>". <reason>
    // Cannot write file "<full path>". The answer declares <n> MiB and the file system has only ...
    // Cannot write file "<full path>". The body grew to <n> MiB and the file system has only ...
    Result<void> open(qint64 declaredLength) override;
    // Cannot write file "<full path>". <reason>
    Result<void> write(QByteArrayView bytes) override;
    // Bytes in the file.
    Result<qint64> commit();

private:
    // Reads the free space again; fails when the file cannot reach `size`.
    Result<void> checkRoom(std::uint64_t size, bool declared);

    ReplacingFile m_file;
    SpaceReading m_readSpace;
    // The size the file may reach by the last reading, and the size at which to read again.
    std::uint64_t m_limit = 0;
    std::uint64_t m_nextCheck = 0;
};

} // namespace Zovt::Platform
