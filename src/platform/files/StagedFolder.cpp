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
#include <sys/wait.h>
#include <time.h>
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

// As above, in a child of its own, waited for in slices with the pump. A process in a sync cannot
// end before the sync returns, which on a disk busy with others' writes takes seconds; a wait given
// up leaves the child to finish alone, and false says so.
bool syncFileSystemOf(const QString &path, WaitPump &pump)
{
    const int fd = open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        syncfs(fd);
        close(fd);
        return true;
    }
    const pid_t child = fork();
    if (child == 0) {
        // Nothing of the parent's but the folder: above all not the update's lock, which a start
        // after the parent ended must be able to take. The parent goes on once that is so.
        const unsigned low = unsigned(std::min(fd, ready[1]));
        const unsigned high = unsigned(std::max(fd, ready[1]));
        close_range(3, low - 1, 0);
        close_range(low + 1, high - 1, 0);
        close_range(high + 1, ~0U, 0);
        close(ready[1]);
        syncfs(fd);
        _exit(0);
    }
    close(ready[1]);
    if (child < 0)
        syncfs(fd);
    close(fd);
    if (child > 0) {
        char byte;
        while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    close(ready[0]);
    if (child < 0)
        return true;
    constexpr timespec Step{0, 5'000'000};
    for (;;) {
        const pid_t ended = waitpid(child, nullptr, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR))
            return true;
        if (!pump.pump())
            return false;
        nanosleep(&Step, nullptr);
    }
}

Result<void> renameEntry(const QString &from, const QString &to)
{
    if (std::rename(native(from).constData(), native(to).constData()) != 0)
        return failure(QStringLiteral("Cannot rename"), from, errno);
    syncFolder(QFileInfo(to).path());
    return {};
}

// A new file, whole on the disk or not there at all.
Result<void> writeNewFile(const QString &path, const QByteArray &text)
{
    FileDescriptor fd(
        open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.isOpen())
        return failure(QStringLiteral("Cannot create file"), path, errno);
    if (write(fd.get(), text.constData(), size_t(text.size())) != text.size() || fsync(fd.get()) != 0) {
        const int code = errno ? errno : EIO;
        unlink(native(path).constData());
        return failure(QStringLiteral("Cannot write file"), path, code);
    }
    return {};
}

// The number on the journal's line that starts with key, or 0.
ino_t recordedNumber(const QByteArray &bytes, const QByteArray &key)
{
    const QByteArray line = '\n' + key + ' ';
    const qsizetype at = bytes.indexOf(line);
    if (at < 0)
        return 0;
    const qsizetype from = at + line.size();
    const qsizetype end = bytes.indexOf('\n', from);
    return ino_t(bytes.mid(from, end < 0 ? -1 : end - from).toULongLong());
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

// The folder, made when missing, by the inode a journal names it with.
Result<ino_t> madeFolder(const QString &path)
{
    if (Result<void> made = makeFolder(path); !made)
        return made.error();
    struct stat info;
    if (lstat(native(path).constData(), &info) != 0)
        return failure(QStringLiteral("Cannot open folder"), path, errno);
    return info.st_ino;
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
    m_journalDraft = m_journal + QStringLiteral(".new");
    m_lockFile = hidden + QStringLiteral(".lock");
    m_leftover = hidden + QStringLiteral(".leftover-");
}

Result<void> StagedFolder::takeLock(bool *busy)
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
        if (errno == EWOULDBLOCK) {
            if (busy)
                *busy = true;
            return Error{QStringLiteral("Another update of the schedules in \"%1\" is running")
                             .arg(QDir::toNativeSeparators(m_folder)),
                         ErrorKind::UpdateRunning};
        }
        return failure(QStringLiteral("Cannot lock"), m_lockFile, errno);
    }
    m_lock = std::move(fd);
    return {};
}

QByteArray StagedFolder::journalText(ino_t inode, ino_t newInode) const
{
    QByteArray text = QByteArrayLiteral("ZOVT update journal 1\nfolder ") +
                      QFile::encodeName(QFileInfo(m_folder).fileName()) + "\naside " +
                      QFile::encodeName(QFileInfo(m_aside).fileName()) + "\ndiscard " +
                      QFile::encodeName(QFileInfo(m_discard).fileName()) + "\ninode " +
                      QByteArray::number(quint64(inode)) + '\n';
    if (newInode != 0)
        text += "new " + QByteArray::number(quint64(newInode)) + '\n';
    return text;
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
    const ino_t inode = recordedNumber(bytes, "inode");
    const ino_t newInode = recordedNumber(bytes, "new");
    if (inode == 0 || bytes != journalText(inode, newInode))
        return {Journal::Foreign};
    return {Journal::Ours, inode, newInode};
}

Result<void> StagedFolder::writeJournal()
{
    if (Result<void> written = writeNewFile(m_journal, journalText(m_inode, 0)); !written)
        return written;
    syncFolder(m_parent);
    return {};
}

// By a rename over it: a power cut leaves the journal as it was or as it is to be.
Result<void> StagedFolder::replaceJournal()
{
    if (Result<void> cleared = removeTemporary(m_journalDraft); !cleared)
        return cleared;
    if (Result<void> written = writeNewFile(m_journalDraft, journalText(m_inode, m_newInode)); !written)
        return written;
    return renameEntry(m_journalDraft, m_journal);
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
        if (Result<void> finished = whole(finishRecorded(journal, nullptr)); !finished)
            return finished;
        break;
    }
    for (const QString &name : {m_aside, m_discard})
        if (exists(name))
            return inTheWay(name);

    const Result<ino_t> made = madeFolder(m_folder);
    if (!made)
        return made.error();
    m_inode = made.value();
    m_newInode = 0;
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
    // What could not be deleted is told once the road is set; it stays under a name of its own.
    std::optional<Error> left;
    if (pending()) {
        const Result<Cleared> cleared = clearAway(m_folder, m_leftover, nullptr);
        if (!cleared)
            return cleared.error();
        left = cleared.value().left;
    } else if (!holdsOldSet(m_folder, m_inode)) {
        // The journal names the old set by its inode: a folder put in its place meanwhile is not it,
        // nor is a link or a mount point.
        return Error{QStringLiteral("The schedule folder \"%1\" was replaced during the update")
                         .arg(QDir::toNativeSeparators(m_folder)),
                     ErrorKind::FolderReplaced};
    } else if (Result<void> moved = renameEntry(m_folder, m_aside); !moved) {
        return moved;
    }
    // Recorded before anything is written into it, so that a set left half unpacked can step
    // aside whole instead of being deleted on the spot.
    const Result<ino_t> made = madeFolder(m_folder);
    if (!made)
        return made.error();
    m_newInode = made.value();
    if (Result<void> replaced = replaceJournal(); !replaced || !left)
        return replaced;
    return *left;
}

Result<void> StagedFolder::accept()
{
    if (!pending())
        return {};
    // One sync of the file system, not one per file: for 20,000 small files it took 0.3 to 0.5 s
    // where an fsync of each took 2 to 15 s, though it also waits for what others wrote there.
    syncFileSystemOf(m_parent);
    // This rename is the turning point: an interruption before it brings the old set back, one
    // after it only removes that set.
    return renameEntry(m_aside, m_discard);
}

Result<bool> StagedFolder::accept(WaitPump &pump)
{
    if (!pending())
        return true;
    if (!syncFileSystemOf(m_parent, pump))
        return false;
    if (Result<void> moved = renameEntry(m_aside, m_discard); !moved)
        return moved.error();
    return true;
}

Result<void> StagedFolder::finish()
{
    // Without accept() first, finishRecorded() finds the old set still aside and puts it back.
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
    if (Result<void> back = putBack(); !back)
        return back;
    return whole(end(nullptr));
}

Result<void> StagedFolder::putBack()
{
    if (!pending())
        return {};
    std::optional<Error> left;
    if (Result<void> back = putBackRecorded(left); !back || !left)
        return back;
    return *left;
}

bool StagedFolder::discarding() const
{
    return begun() &&
           (holdsOldSet(m_discard, m_inode) || (m_newInode != 0 && holdsOldSet(m_discard, m_newInode)));
}

// The old set is aside. The new set's folder, when the journal knows it, steps aside to the discard
// name; anything else there was never more than an empty folder, and goes now, as does the new set
// when someone else's entry took the discard name meanwhile.
Result<void> StagedFolder::putBackRecorded(std::optional<Error> &left)
{
    if (m_newInode != 0 && holdsOldSet(m_folder, m_newInode) && !exists(m_discard)) {
        if (Result<void> moved = renameEntry(m_folder, m_discard); !moved)
            return moved;
    } else {
        const Result<Cleared> cleared = clearAway(m_folder, m_leftover, nullptr);
        if (!cleared)
            return cleared.error();
        left = cleared.value().left;
    }
    return renameEntry(m_aside, m_folder);
}

Result<bool> StagedFolder::finishRecorded(const JournalState &journal, WaitPump *pump)
{
    m_inode = journal.inode;
    m_newInode = journal.newInode;
    // What could not be deleted is told once; it stays under a name of its own, and the update
    // still ends.
    std::optional<Error> left;
    if (holdsOldSet(m_aside, m_inode))
        if (Result<void> back = putBackRecorded(left); !back)
            return back.error();
    if (discarding()) {
        const Result<Cleared> cleared = clearAway(m_discard, m_leftover, pump);
        if (!cleared)
            return cleared.error();
        // Given up, the journal stays: the next begin() or recover() removes the rest.
        if (cleared.value().stopped)
            return false;
        if (cleared.value().left)
            left = cleared.value().left;
    }
    for (const QString &name : m_temporaries)
        if (Result<void> removed = removeTemporary(m_parent + u'/' + name); !removed)
            return removed.error();
    if (Result<void> removed = removeTemporary(m_journalDraft); !removed)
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
    const Result<bool> finished = finishRecorded({Journal::Ours, m_inode, m_newInode}, pump);
    m_lock.reset();
    return finished;
}

Result<void> StagedFolder::recover(const QString &folder, const QStringList &temporaries)
{
    Result<std::optional<StagedFolder>> left = recoverAside(folder, temporaries);
    if (!left)
        return left.error();
    if (!left.value())
        return {};
    return left.value()->finish();
}

Result<std::optional<StagedFolder>> StagedFolder::recoverAside(const QString &folder,
                                                               const QStringList &temporaries)
{
    StagedFolder staged(folder, temporaries);
    // Nothing was left open, and the lock file is not made for nothing.
    if (staged.readJournal().kind == Journal::Missing)
        return std::optional<StagedFolder>();
    // Another window's update is its own business; a lock that cannot be had at all is the user's.
    bool busy = false;
    if (Result<void> locked = staged.takeLock(&busy); !locked) {
        if (busy)
            return std::optional<StagedFolder>();
        return locked.error();
    }
    switch (const JournalState journal = staged.readJournal(); journal.kind) {
    case Journal::Ours:
        staged.m_inode = journal.inode;
        staged.m_newInode = journal.newInode;
        if (staged.holdsOldSet(staged.m_aside, journal.inode)) {
            std::optional<Error> left;
            if (Result<void> back = staged.putBackRecorded(left); !back)
                return back.error();
            // Rare: only a journal without the new set's inode deletes here. The rest is left to
            // the next start, which the journal still asks for.
            if (left)
                return *left;
        }
        return std::optional<StagedFolder>(std::move(staged));
    case Journal::Torn:
        if (Result<void> removed = removeFile(staged.m_journal); !removed)
            return removed.error();
        break;
    case Journal::Missing:
    case Journal::Foreign:
        break;
    }
    return std::optional<StagedFolder>();
}

} // namespace Zovt::Platform
