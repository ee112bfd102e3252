#include "TreeRemoval.h"

#include "FileDescriptor.h"
#include "FolderWalk.h"
#include "OpenPath.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zovt::Platform {

namespace {

// A folder without write or search permission would keep its entries.
void makeWritable(int parentFd, const char *name, mode_t current)
{
    if ((current & S_IRWXU) == S_IRWXU)
        return;
    const mode_t mode = (current & 07777) | S_IRWXU;
    if (fchmodat(parentFd, name, mode, AT_SYMLINK_NOFOLLOW) == 0)
        return;
    // Without /proc the C library cannot change a mode without following links; the entry was a
    // folder on this mount a moment ago.
    // If that fails too, the removal that follows reports the entry.
    if (errno == EOPNOTSUPP || errno == ENOTSUP) {
        [[maybe_unused]] const int changed = fchmodat(parentFd, name, mode, 0);
    }
}

QString reasonOf(int code)
{
    return systemError(code).message;
}

class Removal : public FolderWalk
{
public:
    // The first entry pumps at once: a wait given up already ends the removal right there.
    Removal(QByteArray top, WaitPump *pump)
        : m_top(std::move(top)), m_pump(pump), m_lastPump(Clock::now() - WaitSlice)
    {
    }

    QList<RemovalOutcome::Left> &left() { return m_left; }

protected:
    bool visitFile(int folderFd, const char *name) override
    {
        const bool removed = unlinkat(folderFd, name, 0) == 0;
        if (!removed && errno != ENOENT)
            leave(pathOf(name), reasonOf(errno));
        pace();
        return removed;
    }
    bool enterFolder(int folderFd, const char *name, const EntryStatus &status) override
    {
        makeWritable(folderFd, name, status.mode);
        return true;
    }
    bool leaveFolder(int folderFd, const char *name) override
    {
        const bool removed = unlinkat(folderFd, name, AT_REMOVEDIR) == 0;
        if (!removed && errno != ENOENT && !(errno == ENOTEMPTY && holdsLeft(pathOf(name))))
            leave(pathOf(name), reasonOf(errno));
        pace();
        return removed;
    }
    bool folderNotEntered(int, const char *name, const Error &why) override
    {
        leave(pathOf(name), why.message);
        return false;
    }

private:
    using Clock = std::chrono::steady_clock;

    void leave(const QByteArray &relative, const QString &reason)
    {
        m_left.append({m_top + '/' + relative, reason});
    }
    // Whether an entry below the folder stayed, which keeps the folder too.
    bool holdsLeft(const QByteArray &relative) const
    {
        const QByteArray prefix = m_top + '/' + relative + '/';
        return std::any_of(m_left.cbegin(), m_left.cend(),
                           [&](const RemovalOutcome::Left &entry) { return entry.path.startsWith(prefix); });
    }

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

    QByteArray m_top;
    WaitPump *m_pump;
    Clock::time_point m_lastPump;
    QList<RemovalOutcome::Left> m_left;
};

Result<RemovalOutcome> removeTreePumped(const QByteArray &path, WaitPump *pump)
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

    const Result<EntryStatus> looked = entryStatus(parent.get(), name.constData());
    if (!looked)
        return looked.error();
    const EntryStatus &status = looked.value();
    RemovalOutcome outcome;
    const auto leaveTop = [&](const QString &reason) {
        outcome.left.append({target, reason});
        return outcome;
    };
    if (!status.isFolder()) {
        if (unlinkat(parent.get(), name.constData(), 0) != 0)
            return leaveTop(reasonOf(errno));
        return outcome;
    }
    const Result<EntryStatus> parentStatus = entryStatus(parent.get(), "");
    if (!parentStatus)
        return parentStatus.error();
    // Even what is mounted on the path itself is someone else's: it stays whole.
    if (!status.onMountOf(parentStatus.value()))
        return leaveTop(QStringLiteral("A file system is mounted there"));

    makeWritable(parent.get(), name.constData(), status.mode);
    const FileDescriptor folder(
        openat(parent.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen())
        return leaveTop(reasonOf(errno));
    // Mounted on, or replaced, since it was looked at.
    const Result<EntryStatus> reached = entryStatus(folder.get(), "");
    if (!reached)
        return leaveTop(reached.error().message);
    if (!reached.value().onMountOf(parentStatus.value()))
        return leaveTop(QStringLiteral("A file system is mounted there"));
    if (reached.value().inode != status.inode)
        return leaveTop(QStringLiteral("It changed while it was walked"));
    Removal removal(target, pump);
    const Result<bool> walked = removal.walk(folder.get());
    outcome.left = std::move(removal.left());
    if (!walked)
        return leaveTop(walked.error().message);
    if (removal.stopped()) {
        outcome.stopped = true;
        return outcome;
    }
    if (unlinkat(parent.get(), name.constData(), AT_REMOVEDIR) != 0 &&
        (errno != ENOTEMPTY || outcome.left.isEmpty()))
        return leaveTop(reasonOf(errno));
    return outcome;
}

} // namespace

Result<RemovalOutcome> removeTree(const QByteArray &path)
{
    return removeTreePumped(path, nullptr);
}

Result<RemovalOutcome> removeTree(const QByteArray &path, WaitPump &pump)
{
    return removeTreePumped(path, &pump);
}

} // namespace Zovt::Platform
