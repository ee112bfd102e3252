/*
 * Writes a new file next to its target and renames it over the target at the end, so that readers
 * of the name see the old contents or the new, not a mixture. The calls go open(), write() as
 * often as needed, then commit(). An empty m_temporary together with an open m_file means an
 * unnamed file, which commit() must first give a name. Until the rename succeeds, discard(), also
 * run by the destructor, clears up.
 */
#include "ReplacingFile.h"

#include "OpenPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zovt::Platform {

namespace {

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// The temporary sits in the target's own folder, since rename() cannot cross file systems:
// "/d/a.json" gives "/d/.a.json.XXXXXX".
QByteArray temporaryTemplate(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    return target.left(slash + 1) + '.' + target.mid(slash + 1) + ".XXXXXX";
}

} // namespace

ReplacingFile::ReplacingFile(const QString &filePath, mode_t mode)
    : m_path(filePath), m_target(QFile::encodeName(QFileInfo(filePath).absoluteFilePath())), m_mode(mode)
{
}

ReplacingFile::~ReplacingFile()
{
    discard();
}

Error ReplacingFile::failure(const char *what, const QString &reason) const
{
    return Error{QStringLiteral("%1 \"%2\". %3")
                     .arg(QLatin1String(what), QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath()),
                          reason)};
}

Error ReplacingFile::failure(const char *what, int errorNumber) const
{
    return failure(what, systemError(errorNumber).message);
}

void ReplacingFile::discard()
{
    m_file.reset();
    if (!m_temporary.isEmpty())
        unlink(m_temporary.constData());
    m_temporary.clear();
}

Result<void> ReplacingFile::open()
{
    discard();
    m_written = 0;
    // A folder in the target's place cannot be replaced; found now rather than after the bytes.
    struct stat info = {};
    // lstat() looks at the name itself, so a link to a folder passes and is later replaced.
    if (lstat(m_target.constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return failure("Cannot create file", EISDIR);

    // An unnamed file is named later through /proc; without it, a named temporary it is.
    if (access("/proc/self/fd", X_OK) == 0) {
        m_file.reset(::open(folderOf(m_target).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, m_mode));
        if (m_file.isOpen())
            return {};
        // These errors are how a kernel or file system without O_TMPFILE answers; any other, such
        // as EACCES, is reported.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return failure("Cannot create file", errno);
    }
    QByteArray name = temporaryTemplate(m_target);
    m_file.reset(mkostemp(name.data(), O_CLOEXEC));
    if (!m_file.isOpen())
        return failure("Cannot create file", errno);
    // mkostemp makes it 0600.
    const mode_t mask = umask(0);
    // umask() tells the old mask only by setting a new one, so the old one is put back at once;
    // 0666 under 022 becomes 0644.
    umask(mask);
    fchmod(m_file.get(), m_mode & ~mask);
    m_temporary = name;
    return {};
}

Result<void> ReplacingFile::write(QByteArrayView bytes)
{
    for (QByteArrayView rest = bytes; !rest.isEmpty();) {
        const ssize_t n = ::write(m_file.get(), rest.data(), size_t(rest.size()));
        if (n < 0 && errno == EINTR)
            continue;
        // A short write is followed by one more, which fails with the system's reason (a full disk).
        if (n <= 0)
            return failure("Cannot write file", n < 0 ? errno : ENOSPC);
        rest = rest.sliced(n);
        m_written += n;
    }
    return {};
}

Result<void> ReplacingFile::commit()
{
    if (m_temporary.isEmpty()) {
        // An unnamed file gets a name beside the target, then takes the target's place in one step.
        QByteArray name = temporaryTemplate(m_target);
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_file.get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            QByteArray candidate = name;
            const int fd = mkostemp(candidate.data(), O_CLOEXEC);
            if (fd < 0)
                return failure("Cannot create file", errno);
            ::close(fd);
            // linkat() does not replace an existing name, so the name just reserved is freed
            // first; if another process takes it in between, EEXIST leads to a fresh try.
            unlink(candidate.constData());
            if (linkat(AT_FDCWD, self.constData(), AT_FDCWD, candidate.constData(), AT_SYMLINK_FOLLOW) == 0) {
                m_temporary = candidate;
                break;
            }
            if (errno != EEXIST)
                return failure("Cannot create file", errno);
        }
        if (m_temporary.isEmpty())
            return failure("Cannot create file", EEXIST);
    }
    // On failure m_temporary keeps its name for discard() to unlink; after success it is cleared,
    // as nothing is left under it.
    if (std::rename(m_temporary.constData(), m_target.constData()) != 0)
        return failure("Cannot create file", errno);
    m_temporary.clear();
    m_file.reset();
    return {};
}

} // namespace Zovt::Platform
