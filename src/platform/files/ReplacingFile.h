#pragma once

#include "FileDescriptor.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

namespace Zovt::Platform {

// A new file that takes filePath's place in one step once it is whole. Whatever the name is now (a
// link, a FIFO, a device) is never opened: the rename replaces the name itself, so what it pointed
// at stays as it was. Until commit(), and on any failure, filePath is neither created nor replaced,
// and the new file goes when this does. Where the file system allows, it has no name until then, so
// not even a killed process leaves it behind. A folder in filePath's place is refused at open().
class ReplacingFile
{
public:
    // mode before the umask, as for open(2).
    explicit ReplacingFile(const QString &filePath, mode_t mode = 0666);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    // Cannot create file "<full path>". <reason>
    Result<void> open();
    // Cannot write file "<full path>". <reason>; the first failure is the system's own.
    Result<void> write(QByteArrayView bytes);
    // Cannot create file "<full path>". <reason>. Does not wait for the disk.
    Result<void> commit();

    int fd() const { return m_file.get(); }
    qint64 written() const { return m_written; }
    // The error text for this file: <what> "<full path>". <reason>
    Error failure(const char *what, const QString &reason) const;

private:
    Error failure(const char *what, int errorNumber) const;
    void discard();

    QString m_path;
    QByteArray m_target;    // the absolute path's bytes
    QByteArray m_temporary; // a named temporary's path; empty for an unnamed one
    mode_t m_mode;
    FileDescriptor m_file;
    qint64 m_written = 0;
};

} // namespace Zovt::Platform
