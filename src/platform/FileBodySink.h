#pragma once

#include "HttpBodySink.h"

#include <QSaveFile>
#include <QString>

namespace Zovt::Platform {

// Streams a body into a temporary file beside filePath; commit() puts it in filePath's place once
// the whole body arrived. Until then, and on any failure, filePath is neither created nor replaced,
// and the temporary file goes when the sink does.
class FileBodySink : public HttpBodySink
{
public:
    explicit FileBodySink(const QString &filePath);

    // Cannot create file "<full path>". <reason>
    Result<void> open() override;
    // Cannot write file "<full path>". <reason>
    Result<void> write(QByteArrayView bytes) override;
    // Bytes in the file.
    Result<qint64> commit();

private:
    Error failure(const char *what) const;

    QSaveFile m_file;
    qint64 m_written = 0;
    qint64 m_writtenBack = 0; // bytes whose writeback has been started
};

} // namespace Zovt::Platform
