#include "FileBodySink.h"

#include <QDir>
#include <QFileInfo>

namespace Zovt::Platform {

FileBodySink::FileBodySink(const QString &filePath) : m_file(filePath) {}

Error FileBodySink::failure(const char *what) const
{
    return Error{QStringLiteral("%1 \"%2\". %3")
                     .arg(QLatin1String(what),
                          QDir::toNativeSeparators(QFileInfo(m_file.fileName()).absoluteFilePath()),
                          m_file.errorString())};
}

Result<void> FileBodySink::open()
{
    // Unbuffered: the client already hands over large blocks.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failure("Cannot create file");
    m_written = 0;
    return {};
}

Result<void> FileBodySink::write(QByteArrayView bytes)
{
    if (m_file.write(bytes.data(), bytes.size()) != bytes.size())
        return failure("Cannot write file");
    m_written += bytes.size();
    return {};
}

Result<qint64> FileBodySink::commit()
{
    if (!m_file.commit())
        return failure("Cannot create file");
    return m_written;
}

} // namespace Zovt::Platform
