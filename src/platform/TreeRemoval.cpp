#include "TreeRemoval.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zovt::Platform {

namespace {

// Works relative to an open folder so that a path swapped for a link mid-walk cannot lead out.
bool removeEntryAt(int parentFd, const char *name)
{
    struct stat info;
    if (fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
        return unlinkat(parentFd, name, 0) == 0;

    // A folder without write or search permission would keep its entries.
    if ((info.st_mode & S_IRWXU) != S_IRWXU)
        fchmodat(parentFd, name, info.st_mode | S_IRWXU, 0);

    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent *entry = readdir(dir)) {
        const char *child = entry->d_name;
        if ((child[0] == '.' && child[1] == '\0') || (child[0] == '.' && child[1] == '.' && child[2] == '\0'))
            continue;
        ok = removeEntryAt(fd, child) && ok;
    }
    closedir(dir);
    return unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && ok;
}

} // namespace

bool removeTree(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray encoded = QFile::encodeName(path);
    return removeEntryAt(AT_FDCWD, encoded.constData());
}

} // namespace Zovt::Platform
