#include "TreeRemoval.h"

#include "FileDescriptor.h"
#include "FolderWalk.h"
#include "OpenPath.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace Zovt::Platform {

namespace {

// A folder without write or search permission would keep its entries.
void makeWritable(int parentFd, const char *name, const struct stat &info)
{
    if ((info.st_mode & S_IRWXU) == S_IRWXU)
        return;
    const mode_t mode = (info.st_mode & 07777) | S_IRWXU;
    if (fchmodat(parentFd, name, mode, AT_SYMLINK_NOFOLLOW) == 0)
        return;
    // Without /proc the C library cannot change a mode without following links; the entry was a
    // folder a moment ago.
    // If that fails too, the removal that follows reports the entry.
    if (errno == EOPNOTSUPP || errno == ENOTSUP) {
        [[maybe_unused]] const int changed = fchmodat(parentFd, name, mode, 0);
    }
}

class Removal : public FolderWalk
{
protected:
    bool visitFile(int folderFd, const char *name) override { return unlinkat(folderFd, name, 0) == 0; }
    bool enterFolder(int folderFd, const char *name, const struct stat &info) override
    {
        makeWritable(folderFd, name, info);
        return true;
    }
    bool leaveFolder(int folderFd, const char *name) override
    {
        return unlinkat(folderFd, name, AT_REMOVEDIR) == 0;
    }
};

} // namespace

Result<void> removeTree(const QByteArray &path)
{
    QByteArray target = path;
    while (target.size() > 1 && target.endsWith('/'))
        target.chop(1);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray name = target.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return systemError(target.isEmpty() ? ENOENT : EINVAL);
    const QByteArray parentPath = slash < 0    ? QByteArray(".")
                                  : slash == 0 ? QByteArray("/")
                                               : target.left(slash);

    const Result<int> opened = openPath(parentPath, O_RDONLY | O_DIRECTORY);
    if (!opened)
        return opened.error();
    const FileDescriptor parent(opened.value());

    struct stat info;
    if (fstatat(parent.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return systemError(errno);
    if (!S_ISDIR(info.st_mode)) {
        if (unlinkat(parent.get(), name.constData(), 0) != 0)
            return systemError(errno);
        return {};
    }

    makeWritable(parent.get(), name.constData(), info);
    const FileDescriptor folder(
        openat(parent.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen())
        return systemError(errno);
    Removal removal;
    const Result<bool> walked = removal.walk(folder.get());
    if (!walked)
        return walked.error();
    if (unlinkat(parent.get(), name.constData(), AT_REMOVEDIR) != 0)
        return systemError(errno);
    return {};
}

} // namespace Zovt::Platform
