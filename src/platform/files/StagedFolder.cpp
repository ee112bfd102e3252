#include "StagedFolder.h"

#include "EntryStatus.h"
#include "OpenPath.h"
#include "TreeRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zovt::Platform {

namespace {

// Ours is five short lines; anything far longer is not.
constexpr qsizetype MaxJournalBytes = 4096;
// Names tried for what an update could not delete.
constexpr int LeftoverNames = 1000;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

bool exists(const QString &path)
{
    struct stat info;
    return lstat(native(path).constData(), &info) == 0;
}

Error failure(const QString &what, const QString &path, int code)
{
    return Error{
        QStringLiteral("%1 \"%2\". %3").arg(what, QDir::toNativeSeparators(path), systemError(code).message)};
}

Error inTheWay(const QString &path)
{
    return Error{QStringLiteral("Cannot put the schedules aside: \"%1\" exists and was not left by an update")
                     .arg(QDir::toNativeSeparators(path)),
                 ErrorKind::NameInTheWay, 0, 0, QFileInfo(path).fileName()};
}

// A rename, a new entry or a removal is durable once its folder is.
void syncFolder(const QString &path)
{
    if (const int fd = open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Every new file below path on the disk: the only other copy of the schedules is let go after it.
void syncFileSystemOf(const QString &path)
{
    if (const int fd = open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        syncfs(fd);
        close(fd);
    }
}

Result<void> renameEntry(const QString &from, const QString &to)
{
    if (std::rename(native(from).constData(), native(to).constData()) != 0)
        return failure(QStringLiteral("Cannot rename"), from, errno);
    syncFolder(QFileInfo(to).path());
    return {};
}

// A step handed a pump says false when the pump gave up; without one it never does.
Result<void> whole(const Result<bool> &done)
{
    if (!done)
        return done.error();
    return {};
}

// A removal of the stage's: whether the pump gave up, and what stayed, moved out of the way.
struct Cleared
{
    bool stopped = false;
    std::optional<Error> left;
};

// Removes path. What cannot go (a mount inside, an entry the user may not delete) moves to the
// first free name leftoverBase + N, which no update takes for its own, so that it blocks nothing;
// the result tells where it is and why. An error when path is still taken.
Result<Cleared> clearAway(const QString &path, const QString &leftoverBase, WaitPump *pump)
{
    if (!exists(path))
        return Cleared{};
    const QByteArray from = native(path);
    const Result<RemovalOutcome> removed = pump ? removeTree(from, *pump) : removeTree(from);
    if (!removed)
        return Error{QStringLiteral("Cannot delete \"%1\". %2")
                         .arg(QDir::toNativeSeparators(path), removed.error().message)};
    const RemovalOutcome &outcome = removed.value();
    if (outcome.stopped)
        return Cleared{true, {}};
    if (outcome.left.isEmpty())
        return Cleared{};
    for (int number = 1; number <= LeftoverNames; ++number) {
        const QByteArray to = native(leftoverBase + QString::number(number));
        if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
            syncFolder(QFileInfo(path).path());
            return Cleared{false, outcome.report(from, to)};
        }
        if (errno != EEXIST)
            break;
    }
    return outcome.report();
}

Result<void> makeFolder(const QString &path)
{
    if (mkdir(native(path).constData(), 0777) != 0 && errno != EEXIST)
        return failure(QStringLiteral("Cannot create folder"), path, errno);
    return {};
}

Result<void> removeFile(const QString &path)
{
    if (unlink(native(path).constData()) != 0 && errno != ENOENT)
        return failure(QStringLiteral("Cannot delete file"), path, errno);
    return {};
}

// The update never makes a folder under a temporary's name: one there is the user's, and stays.
Result<void> removeTemporary(const QString &path)
{
    const Result<void> removed = removeFile(path);
    struct stat entry;
    if (!removed && lstat(native(path).constData(), &entry) == 0 && S_ISDIR(entry.st_mode))
        return {};
    return removed;
}

} // namespace

StagedFolder::StagedFolder(QString folder, QStringList temporaries)
    : m_folder(std::move(folder)), m_temporaries(std::move(temporaries))
{
    const QFileInfo info(m_folder);
    m_parent = info.path();
    const QString hidden = m_parent + QStringLiteral("/.") + info.fileName();
    m_aside = hidden + QStringLiteral(".previous");
    m_discard = hidden + QStringLiteral(".discard");
    m_journal = hidden + QStringLiteral(".journal");
    m_lockFile = hidden + QStringLiteral(".lock");
    m_leftover = hidden + QStringLiteral(".leftover-");
}

Result<void> StagedFolder::takeLock()
{
    // Never through a link, never blocking on a FIFO: the name may be anyone's.
    FileDescriptor fd(
        open(native(m_lockFile).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd.isOpen())
        return failure(QStringLiteral("Cannot open the update lock"), m_lockFile, errno);
    struct stat info;
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return failure(QStringLiteral("Cannot open the update lock"), m_lockFile, EINVAL);
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return Error{QStringLiteral("Another update of the schedules in \"%1\" is running")
                             .arg(QDir::toNativeSeparators(m_folder)),
                         ErrorKind::UpdateRunning};
        return failure(QStringLiteral("Cannot lock"), m_lockFile, errno);
    }
    m_lock = std::move(fd);
    return {};
}

QByteArray StagedFolder::journalText(ino_t inode) const
{
    return QByteArrayLiteral("ZOVT update journal 1\nfolder ") +
           QFile::encodeName(QFileInfo(m_folder).fileName()) + "\naside " +
           QFile::encodeName(QFileInfo(m_aside).fileName()) + "\ndiscard " +
           QFile::encodeName(QFileInfo(m_discard).fileName()) + "\ninode " +
           QByteArray::number(quint64(inode)) + '\n';
}

StagedFolder::JournalState StagedFolder::readJournal() const
{
    FileDescriptor fd(open(native(m_journal).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isOpen())
        return {errno == ENOENT ? Journal::Missing : Journal::Foreign};
    struct stat info;
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > MaxJournalBytes)
        return {Journal::Foreign};
    QByteArray bytes(qsizetype(info.st_size), '\0');
    if (read(fd.get(), bytes.data(), size_t(bytes.size())) != bytes.size())
        return {Journal::Foreign};
    // Written in one go and synced before anything else happens: a power cut can leave it empty
    // or zero-filled, and nothing was done under it then.
    if (std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c == '\0'; }))
        return {Journal::Torn};
    const qsizetype inodeAt = bytes.lastIndexOf("\ninode ");
    bool number = false;
    const ino_t inode = inodeAt < 0 ? 0 : ino_t(bytes.mid(inodeAt + 7).trimmed().toULongLong(&number));
    if (!number || bytes != journalText(inode))
        return {Journal::Foreign};
    return {Journal::Ours, inode};
}

Result<void> StagedFolder::writeJournal()
{
    const QByteArray text = journalText(m_inode);
    FileDescriptor fd(
        open(native(m_journal).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.isOpen())
        return failure(QStringLiteral("Cannot create file"), m_journal, errno);
    if (write(fd.get(), text.constData(), size_t(text.size())) != text.size() || fsync(fd.get()) != 0) {
        const int code = errno ? errno : EIO;
        unlink(native(m_journal).constData());
        return failure(QStringLiteral("Cannot write file"), m_journal, code);
    }
    fd.reset();
    syncFolder(m_parent);
    return {};
}

// Only a folder this program put aside: a real folder, no link and no mount point, on the
// file system and mount of the folder beside it, with the journal's inode.
bool StagedFolder::holdsOldSet(const QString &path, ino_t inode) const
{
    const FileDescriptor parent(open(native(m_parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isOpen())
        return false;
    const Result<EntryStatus> folder = entryStatus(parent.get(), "");
    const Result<EntryStatus> entry =
        entryStatus(parent.get(), native(QFileInfo(path).fileName()).constData());
    return folder && entry && entry.value().isFolder() && entry.value().inode == inode &&
           entry.value().onMountOf(folder.value());
}

Result<void> StagedFolder::begin()
{
    if (begun())
        return {};
    if (Result<void> locked = takeLock(); !locked)
        return locked;
    auto release = qScopeGuard([this] { m_lock.reset(); });

    switch (const JournalState journal = readJournal(); journal.kind) {
    case Journal::Missing:
        break;
    case Journal::Foreign:
        return inTheWay(m_journal);
    case Journal::Torn:
        if (Result<void> removed = removeFile(m_journal); !removed)
            return removed;
        break;
    case Journal::Ours:
        if (Result<void> finished = whole(finishRecorded(journal.inode, nullptr)); !finished)
            return finished;
        break;
    }
    for (const QString &name : {m_aside, m_discard})
        if (exists(name))
            return inTheWay(name);

    if (Result<void> made = makeFolder(m_folder); !made)
        return made;
    struct stat info;
    if (lstat(native(m_folder).constData(), &info) != 0)
        return failure(QStringLiteral("Cannot open folder"), m_folder, errno);
    m_inode = info.st_ino;
    if (Result<void> written = writeJournal(); !written)
        return written;
    release.dismiss();
    return {};
}

bool StagedFolder::pending() const
{
    return begun() && holdsOldSet(m_aside, m_inode);
}

Result<void> StagedFolder::keepAside()
{
    if (!begun())
        return Error{QStringLiteral("No update of \"%1\" is open").arg(QDir::toNativeSeparators(m_folder))};
    if (pending()) {
        const Result<Cleared> cleared = clearAway(m_folder, m_leftover, nullptr);
        if (!cleared)
            return cleared.error();
        if (Result<void> made = makeFolder(m_folder); !made)
            return made;
        if (cleared.value().left)
            return *cleared.value().left;
        return {};
    }
    // The journal names the old set by its inode: a folder put in its place meanwhile is not it.
    // One mounted there cannot be renamed, which the rename tells.
    struct stat current;
    if (lstat(native(m_folder).constData(), &current) != 0 || !S_ISDIR(current.st_mode) ||
        current.st_ino != m_inode)
        return Error{QStringLiteral("The schedule folder \"%1\" was replaced during the update")
                         .arg(QDir::toNativeSeparators(m_folder)),
                     ErrorKind::FolderReplaced};
    if (Result<void> moved = renameEntry(m_folder, m_aside); !moved)
        return moved;
    return makeFolder(m_folder);
}

Result<void> StagedFolder::accept()
{
    if (!pending())
        return {};
    // One sync of the file system, not one per file: for 20,000 small files it took 0.3 to 0.5 s
    // where an fsync of each took 2 to 15 s, though it also waits for what others wrote there.
    syncFileSystemOf(m_parent);
    return renameEntry(m_aside, m_discard);
}

Result<void> StagedFolder::finish()
{
    return whole(end(nullptr));
}

Result<bool> StagedFolder::finish(WaitPump &pump)
{
    return end(&pump);
}

Result<void> StagedFolder::rollBack()
{
    if (!begun())
        return {};
    std::optional<Error> left;
    if (pending()) {
        const Result<Cleared> cleared = clearAway(m_folder, m_leftover, nullptr);
        if (!cleared)
            return cleared.error();
        left = cleared.value().left;
        if (Result<void> moved = renameEntry(m_aside, m_folder); !moved)
            return moved;
    }
    if (Result<void> ended = whole(end(nullptr)); !ended || !left)
        return ended;
    return *left;
}

Result<bool> StagedFolder::finishRecorded(ino_t inode, WaitPump *pump)
{
    m_inode = inode;
    // What could not be deleted is told once; it stays under a name of its own, and the update
    // still ends.
    std::optional<Error> left;
    if (holdsOldSet(m_aside, inode)) {
        const Result<Cleared> cleared = clearAway(m_folder, m_leftover, nullptr);
        if (!cleared)
            return cleared.error();
        left = cleared.value().left;
        if (Result<void> moved = renameEntry(m_aside, m_folder); !moved)
            return moved.error();
    } else if (holdsOldSet(m_discard, inode)) {
        const Result<Cleared> cleared = clearAway(m_discard, m_leftover, pump);
        if (!cleared)
            return cleared.error();
        // Given up, the journal stays: the next begin() or recover() removes the rest.
        if (cleared.value().stopped)
            return false;
        left = cleared.value().left;
    }
    for (const QString &name : m_temporaries)
        if (Result<void> removed = removeTemporary(m_parent + u'/' + name); !removed)
            return removed.error();
    if (Result<void> removed = removeFile(m_journal); !removed)
        return removed.error();
    syncFolder(m_parent);
    if (left)
        return *left;
    return true;
}

Result<bool> StagedFolder::end(WaitPump *pump)
{
    if (!begun())
        return true;
    const Result<bool> finished = finishRecorded(m_inode, pump);
    m_lock.reset();
    return finished;
}

Result<void> StagedFolder::recover(const QString &folder, const QStringList &temporaries)
{
    StagedFolder staged(folder, temporaries);
    // Nothing was left open, and the lock file is not made for nothing.
    if (staged.readJournal().kind == Journal::Missing)
        return {};
    if (!staged.takeLock().ok())
        return {};
    switch (const JournalState journal = staged.readJournal(); journal.kind) {
    case Journal::Ours:
        return whole(staged.finishRecorded(journal.inode, nullptr));
    case Journal::Torn:
        return removeFile(staged.m_journal);
    case Journal::Missing:
    case Journal::Foreign:
        break;
    }
    return {};
}

} // namespace Zovt::Platform
