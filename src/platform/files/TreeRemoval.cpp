#include "TreeRemoval.h"

#include "FileDescriptor.h"
#include "FolderWalk.h"
#include "OpenPath.h"

#include <cerrno>
#include <chrono>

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
public:
    // The first entry pumps at once: a wait given up already ends the removal right there.
    explicit Removal(WaitPump *pump) : m_pump(pump), m_lastPump(Clock::now() - WaitSlice) {}

protected:
    bool visitFile(int folderFd, const char *name) override
    {
        const bool removed = unlinkat(folderFd, name, 0) == 0;
        pace();
        return removed;
    }
    bool enterFolder(int folderFd, const char *name, const struct stat &info) override
    {
        makeWritable(folderFd, name, info);
        return true;
    }
    bool leaveFolder(int folderFd, const char *name) override
    {
        const bool removed = unlinkat(folderFd, name, AT_REMOVEDIR) == 0;
        pace();
        return removed;
    }

private:
    using Clock = std::chrono::steady_clock;

    // A look at the clock costs far less than the unlink before it; a pump at every entry would not.
    void pace()
    {
        if (!m_pump)
            return;
        if (const Clock::time_point now = Clock::now(); now - m_lastPump >= WaitSlice) {
            if (!m_pump->pump())
                stop();
            m_lastPump = Clock::now();
        }
    }

    WaitPump *m_pump;
    Clock::time_point m_lastPump;
};

// False when the pump gave up.
Result<bool> removeTreePumped(const QByteArray &path, WaitPump *pump)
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
        return true;
    }

    makeWritable(parent.get(), name.constData(), info);
    const FileDescriptor folder(
        openat(parent.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen())
        return systemError(errno);
    Removal removal(pump);
    const Result<bool> walked = removal.walk(folder.get());
    if (!walked)
        return walked.error();
    if (removal.stopped())
        return false;
    if (unlinkat(parent.get(), name.constData(), AT_REMOVEDIR) != 0)
        return systemError(errno);
    return true;
}

} // namespace

Result<void> removeTree(const QByteArray &path)
{
    if (const Result<bool> removed = removeTreePumped(path, nullptr); !removed)
        return removed.error();
    return {};
}

Result<bool> removeTree(const QByteArray &path, WaitPump &pump)
{
    return removeTreePumped(path, &pump);
}

} // namespace Zovt::Platform
