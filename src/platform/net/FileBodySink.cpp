#include "FileBodySink.h"

#include <utility>

namespace Zovt::Platform {

namespace {

// The free space is read again at least this often, since other writers share it.
constexpr std::uint64_t CheckStep = 16ull << 20;

} // namespace

FileBodySink::FileBodySink(const QString &filePath, SpaceReading readSpace)
    : m_file(filePath), m_readSpace(std::move(readSpace))
{
}

Result<void> FileBodySink::checkRoom(std::uint64_t size, bool declared)
{
    const Result<DiskSpace> space = m_readSpace(m_file.fd());
    if (!space)
        return m_file.failure("Cannot write file", space.error().message);
    // What the file holds is already off the free space.
    const std::uint64_t written = std::uint64_t(m_file.written());
    m_limit = saturatingSum(written, space.value().usable());
    m_nextCheck = saturatingSum(written, CheckStep);
    if (size <= m_limit)
        return {};
    Error refusal = m_file.failure(
        "Cannot write file",
        QStringLiteral("The %1 %2 and the file system has only %3 free, %4 of it kept in reserve")
            .arg(declared ? QStringLiteral("answer declares") : QStringLiteral("body grew to"),
                 mebibytes(size), mebibytes(space.value().bytes), mebibytes(space.value().reserve)));
    refusal.kind = ErrorKind::NoRoom;
    refusal.needed = saturatingSum(size - written, space.value().reserve);
    refusal.available = space.value().bytes;
    return refusal;
}

Result<void> FileBodySink::open(qint64 declaredLength)
{
    if (Result<void> opened = m_file.open(); !opened)
        return opened;
    // An undeclared length of -1 counts as 0.
    return checkRoom(std::uint64_t(std::max<qint64>(declaredLength, 0)), true);
}

Result<void> FileBodySink::write(QByteArrayView bytes)
{
    const std::uint64_t size = std::uint64_t(m_file.written()) + std::uint64_t(bytes.size());
    // Passing the limit reads again before refusing, since space may have been freed meanwhile.
    if (size > m_limit || size > m_nextCheck) {
        if (Result<void> room = checkRoom(size, false); !room)
            return room;
    }
    return m_file.write(bytes);
}

Result<qint64> FileBodySink::commit()
{
    if (Result<void> committed = m_file.commit(); !committed)
        return committed.error();
    return m_file.written();
}

} // namespace Zovt::Platform
