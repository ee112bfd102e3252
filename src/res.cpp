#include "res.h"

#include "platform/Failure.h"
#include "platform/files/FileWrite.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

// The resources sit in a static library: nothing would pull them into the program otherwise.
static void initProgramResources()
{
    static bool done = false;
    if (!done) {
        Q_INIT_RESOURCE(winrar);
        done = true;
    }
}

namespace {

// Resources are stored as ":/<TYPE>/<NAME>".
QString findResource(const QString &resName, const QString &resType)
{
    initProgramResources();
    QDirIterator types(QStringLiteral(":/"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (types.hasNext()) {
        types.next();
        if (types.fileName().compare(resType, Qt::CaseInsensitive) != 0)
            continue;
        QDirIterator names(types.filePath(), QDir::Files);
        while (names.hasNext()) {
            names.next();
            if (names.fileName().compare(resName, Qt::CaseInsensitive) == 0)
                return names.filePath();
        }
    }
    return {};
}

} // namespace

void ExtractResource(const QString &resName, const QString &resType, const QString &fileName)
{
    using Zovt::Platform::Failure;

    const QString resource = findResource(resName, resType);
    QFile stream(resource);
    if (resource.isEmpty() || !stream.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Resource %1 not found").arg(resName));

    // A program, so executable from the start.
    Zovt::Platform::raiseOnError(Zovt::Platform::writeWholeFile(fileName, stream.readAll(), 0777));
}
