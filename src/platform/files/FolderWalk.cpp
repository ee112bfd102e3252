/*
 * Walks a folder tree depth first without recursion, handing files to visitFile and asking
 * enterFolder before it goes into a subfolder. A stack of levels stands for the path from the top
 * to the current folder. At the limit of open folders the outermost open one is closed, and it is
 * opened again through ".." on the way back. Entries are reached relative to an open folder, and
 * device and inode confirm that each folder opened is the expected one.
 */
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
    dev_t device = 0;
    ino_t inode = 0;
    DIR *dir = nullptr; // null while closed to stay within the limit
    // Subfolders already walked: a folder opened again is read from its start.
    QSet<QByteArray> walked;
};

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Null when the entry is no longer the folder that was looked at.
DIR *openFolderAt(int parentFd, const char *name, dev_t device, ino_t inode)
{
    FileDescriptor fd(openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    // Checked on the opened descriptor, so a folder swapped in after the look at the name is
    // noticed.
    if (!fd.isOpen() || fstat(fd.get(), &info) != 0 || info.st_dev != device || info.st_ino != inode)
        return nullptr;
    // On success the stream owns the descriptor, so it is released only then; otherwise fd still
    // closes it.
    DIR *dir = fdopendir(fd.get());
    if (dir)
        fd.release();
    return dir;
}

} // namespace

// An error means the walk could not start or lost its way. False means that it went on past a
// visit, a leave or an opening that failed.
Result<bool> FolderWalk::walk(int folderFd)
{
    struct stat top;
    if (fstat(folderFd, &top) != 0)
        return systemError(errno);
    // Opening "." gives the walk its own descriptor and read position, so folderFd stays open and
    // with the caller.
    DIR *topDir = openFolderAt(folderFd, ".", top.st_dev, top.st_ino);
    if (!topDir)
        return systemError(errno);

    std::vector<Level> levels;
    levels.push_back({{}, top.st_dev, top.st_ino, topDir, {}});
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
        // The last level is open whenever the loop gets here: outer levels are closed first, and a
        // closed parent is opened again before its reading goes on.
        Level &level = levels.back();
        const int fd = dirfd(level.dir);
        if (const dirent *entry = readdir(level.dir)) {
            const char *name = entry->d_name;
            if (isDotOrDotDot(name))
                continue;
            struct stat info;
            // The listed type spares a look at the entry; some file systems report DT_UNKNOWN, and
            // those entries are looked at below.
            if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
                // The call stands before "&& ok" so that an earlier failure does not skip it.
                ok = visitFile(fd, name) && ok;
                continue;
            }
            if (fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone since it was listed
            if (!S_ISDIR(info.st_mode)) {
                ok = visitFile(fd, name) && ok;
                continue;
            }
            if (level.walked.contains(QByteArray(name)) || !enterFolder(fd, name, info))
                continue;
            DIR *child = openFolderAt(fd, name, info.st_dev, info.st_ino);
            if (!child) {
                ok = false;
                // Noted as walked so that a second reading of this folder does not try it again.
                level.walked.insert(QByteArray(name));
                continue;
            }
            // With a limit of 3 and top, a and b open, entering c closes top. Leaving a later
            // finds top closed and opens it again.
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
            // This may move the levels in memory, so level must not be used after it.
            levels.push_back({QByteArray(name), info.st_dev, info.st_ino, child, {}});
            ++openCount;
            continue;
        }

        Level done = std::move(levels.back());
        levels.pop_back();
        if (levels.empty()) {
            closedir(done.dir);
            break;
        }
        Level &parent = levels.back();
        if (!parent.dir) {
            // The finished folder is still open because its ".." leads to the parent; if that is
            // now another folder, the walk ends with an error.
            parent.dir = openFolderAt(dirfd(done.dir), "..", parent.device, parent.inode);
            if (!parent.dir) {
                closedir(done.dir);
                closeAll();
                return Error{QStringLiteral("The folder tree moved while it was walked")};
            }
            ++openCount;
        }
        closedir(done.dir);
        --openCount;
        // Called once the subfolder is read and closed, with its name relative to the parent's
        // descriptor.
        ok = leaveFolder(dirfd(parent.dir), done.name.constData()) && ok;
        parent.walked.insert(done.name);
    }
    return ok;
}

} // namespace Zovt::Platform
