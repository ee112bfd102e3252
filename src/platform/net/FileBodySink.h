#pragma once

#include "HttpBodySink.h"
#include "platform/files/FileDescriptor.h"

#include <QByteArray>
#include <QString>

namespace Zovt::Platform {

// Streams a body into a temporary file beside filePath; commit() puts it in filePath's place once
// the whole body arrived. Until then, and on any failure, filePath is neither created nor replaced,
// and the temporary file goes when the sink does. Where the file system allows, the temporary has
// no name at all, so not even a killed process leaves it behind.
//
// The commit does not wait for the disk: what is downloaded is only kept until it is unpacked, and
// nothing of value is let go before the unpacked set is on the disk.
class FileBodySink : public HttpBodySink
{
public:
    explicit FileBodySink(const QString &filePath);
    ~FileBodySink() override;

    // Cannot create file "<full path>". <reason>
    Result<void> open() override;
    // Cannot write file "<full path>". <reason>
    Result<void> write(QByteArrayView bytes) override;
    // Bytes in the file.
    Result<qint64> commit();

private:
    Error failure(const char *what, int errorNumber) const;
    void discard();

    QString m_path;
    QByteArray m_target;    // the absolute path's bytes
    QByteArray m_temporary; // a named temporary's path; empty for an unnamed one
    FileDescriptor m_file;
    qint64 m_written = 0;
};

} // namespace Zovt::Platform
