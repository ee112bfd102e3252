#include "FolderWalk.h"

#include "FileDescriptor.h"
#include "OpenPath.h"

#include <QByteArray>
#include <QSet>

#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace Zovt::Platform {

namespace {

struct Level
{
    QByteArray name; // in the folder above
    EntryStatus status;
    DIR *dir = nullptr; // null while closed to stay within the limit
    // Subfolders already walked: a folder opened again is read from its start.
    QSet<QByteArray> walked;
};

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Null when the entry is no longer the folder that was looked at, or is reached through another
// mount now (mounted on since).
DIR *openFolderAt(int parentFd, const char *name, const EntryStatus &expected)
{
    FileDescriptor fd(openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen())
        return nullptr;
    const Result<EntryStatus> opened = entryStatus(fd.get(), "");
    if (!opened || opened.value().device != expected.device || opened.value().inode != expected.inode ||
        opened.value().mount != expected.mount) {
        errno = opened ? ESTALE : errno;
        return nullptr;
    }
    DIR *dir = fdopendir(fd.get());
    if (dir)
        fd.release();
    return dir;
}

} // namespace

bool FolderWalk::folderNotEntered(int, const char *, const Error &)
{
    return false;
}

QByteArray FolderWalk::pathOf(const char *name) const
{
    QByteArray path;
    for (const QByteArray &folder : m_below)
        path += folder + '/';
    return path + name;
}

Result<bool> FolderWalk::walk(int folderFd)
{
    const Result<EntryStatus> top = entryStatus(folderFd, "");
    if (!top)
        return top.error();
    DIR *topDir = openFolderAt(folderFd, ".", top.value());
    if (!topDir)
        return systemError(errno);

    std::vector<Level> levels;
    levels.push_back({{}, top.value(), topDir, {}});
    m_below.clear();
    int openCount = 1;
    const auto closeAll = [&] {
        for (Level &level : levels)
            if (level.dir)
                closedir(level.dir);
    };

    bool ok = true;
    m_stopped = false;
    while (!levels.empty()) {
        if (m_stopped) {
            closeAll();
            break;
        }
        Level &level = levels.back();
        const int fd = dirfd(level.dir);
        if (const dirent *entry = readdir(level.dir)) {
            const char *name = entry->d_name;
            if (isDotOrDotDot(name))
                continue;
            // A file that is a mount point refuses its unlink itself; only folders are entered.
            if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
                ok = visitFile(fd, name) && ok;
                continue;
            }
            const Result<EntryStatus> looked = entryStatus(fd, name);
            if (!looked)
                continue; // gone since it was listed
            const EntryStatus &status = looked.value();
            if (!status.isFolder()) {
                ok = visitFile(fd, name) && ok;
                continue;
            }
            if (level.walked.contains(QByteArray(name)))
                continue;
            if (!status.onMountOf(top.value())) {
                level.walked.insert(QByteArray(name));
                ok =
                    folderNotEntered(fd, name, Error{QStringLiteral("A file system is mounted there")}) && ok;
                continue;
            }
            if (!enterFolder(fd, name, status))
                continue;
            DIR *child = openFolderAt(fd, name, status);
            if (!child) {
                level.walked.insert(QByteArray(name));
                ok =
                    folderNotEntered(fd, name,
                                     errno == ESTALE ? Error{QStringLiteral("It changed while it was walked")}
                                                     : systemError(errno)) &&
                    ok;
                continue;
            }
            if (openCount == OpenFolderLimit) {
                for (Level &outer : levels) {
                    if (outer.dir) {
                        closedir(outer.dir);
                        outer.dir = nullptr;
                        --openCount;
                        break;
                    }
                }
            }
            levels.push_back({QByteArray(name), status, child, {}});
            m_below.append(QByteArray(name));
            ++openCount;
            continue;
        }

        Level done = std::move(levels.back());
        levels.pop_back();
        if (!m_below.isEmpty())
            m_below.removeLast();
        if (levels.empty()) {
            closedir(done.dir);
            break;
        }
        Level &parent = levels.back();
        if (!parent.dir) {
            parent.dir = openFolderAt(dirfd(done.dir), "..", parent.status);
            if (!parent.dir) {
                closedir(done.dir);
                closeAll();
                return Error{QStringLiteral("The folder tree moved while it was walked")};
            }
            ++openCount;
        }
        closedir(done.dir);
        --openCount;
        ok = leaveFolder(dirfd(parent.dir), done.name.constData()) && ok;
        parent.walked.insert(done.name);
    }
    return ok;
}

} // namespace Zovt::Platform
