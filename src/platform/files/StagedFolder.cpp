#include "StagedFolder.h"

#include "OpenPath.h"
#include "TreeRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zovt::Platform {

namespace {

bool exists(const QString &path)
{
    struct stat info;
    return lstat(QFile::encodeName(path).constData(), &info) == 0;
}

Error failure(const QString &what, const QString &path, int code)
{
    return Error{
        QStringLiteral("%1 \"%2\". %3").arg(what, QDir::toNativeSeparators(path), systemError(code).message)};
}

// Opens path's folder for one of the two syncs below.
int openFolder(const QString &path)
{
    return open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Every new file below path on the disk: the only other copy of the schedules is let go after it.
void syncFileSystemOf(const QString &path)
{
    if (const int fd = openFolder(path); fd >= 0) {
        syncfs(fd);
        close(fd);
    }
}

// A rename is durable once its folder is; the files' contents need no flush for it.
Result<void> renameEntry(const QString &from, const QString &to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return failure(QStringLiteral("Cannot rename"), from, errno);
    if (const int fd = openFolder(QFileInfo(to).path()); fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return {};
}

Result<void> removeEntry(const QString &path)
{
    if (!exists(path))
        return {};
    return removeTree(QFile::encodeName(path));
}

Result<void> makeFolder(const QString &path)
{
    if (mkdir(QFile::encodeName(path).constData(), 0777) != 0 && errno != EEXIST)
        return failure(QStringLiteral("Cannot create folder"), path, errno);
    return {};
}

} // namespace

StagedFolder::StagedFolder(QString folder) : m_folder(std::move(folder))
{
    const QFileInfo info(m_folder);
    const QString parent = info.path();
    m_aside = parent + QStringLiteral("/.") + info.fileName() + QStringLiteral(".previous");
    m_discard = parent + QStringLiteral("/.") + info.fileName() + QStringLiteral(".discard");
}

bool StagedFolder::pending() const
{
    return exists(m_aside);
}

Result<void> StagedFolder::keepAside()
{
    if (pending()) {
        if (Result<void> removed = removeEntry(m_folder); !removed)
            return removed;
        return makeFolder(m_folder);
    }
    if (exists(m_folder)) {
        if (Result<void> moved = renameEntry(m_folder, m_aside); !moved)
            return moved;
    } else if (Result<void> made = makeFolder(m_aside); !made) {
        return made;
    }
    return makeFolder(m_folder);
}

Result<void> StagedFolder::accept()
{
    if (!pending())
        return {};
    syncFileSystemOf(QFileInfo(m_folder).path());
    if (Result<void> removed = removeEntry(m_discard); !removed)
        return removed;
    if (Result<void> moved = renameEntry(m_aside, m_discard); !moved)
        return moved;
    return removeEntry(m_discard);
}

Result<void> StagedFolder::rollBack()
{
    if (!pending())
        return {};
    if (Result<void> removed = removeEntry(m_folder); !removed)
        return removed;
    return renameEntry(m_aside, m_folder);
}

Result<void> StagedFolder::recover()
{
    if (Result<void> removed = removeEntry(m_discard); !removed)
        return removed;
    return rollBack();
}

} // namespace Zovt::Platform
