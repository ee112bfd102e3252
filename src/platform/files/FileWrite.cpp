#include "FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Zovt::Platform {

Result<void> writeWholeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
        file.flush())
        return {};
    return Error{
        QStringLiteral("Cannot create file \"%1\". %2")
            .arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()), file.errorString())};
}

} // namespace Zovt::Platform
