/*
 * Decides where the program keeps its data and makes that folder the current directory.
 * settleDataFolder gathers the facts from the file system and the environment, and
 * chooseDataFolder decides from its arguments alone. A per-user folder is then created if needed,
 * while the program's own folder is taken as it is. The change of directory comes last, so a
 * failure before it leaves the current directory as it was.
 */
#include "DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zovt::Platform {

namespace {

// QDir::isAbsolutePath would also take a resource path such as ":/x".
bool isAbsolute(const QString &path)
{
    return path.startsWith(QLatin1Char('/'));
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The canonical path is empty when the path does not exist; the cleaned path then still allows a
// comparison by text.
QString canonicalOrClean(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// Compares device and inode rather than names, so links and names differing only in case are
// recognised. False when either path cannot be looked up.
bool isSameFile(const QString &one, const QString &other)
{
    struct stat first = {};
    struct stat second = {};
    return ::stat(QFile::encodeName(one).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(other).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// HOME comes first, and the user database answers only when HOME is unset or relative. Empty when
// neither gives a folder.
QString homeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (isAbsolute(home))
        return home;
    // sysconf returns -1 when it has no fixed limit, hence the size to fall back on.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // A user without an entry is no error to getpwuid_r: it returns 0 and leaves found null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QFile::decodeName(found->pw_dir);
    return {};
}

// Creates each missing folder along an absolute path, from the top down.
Result<void> makeFolders(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // Each slash after the first character, and the end of the path, closes a prefix: "/a/b" gives
    // "/a" at 2 and "/a/b" at 4. Starting at 1 skips the root.
    for (qsizetype end = 1; end <= native.size(); ++end) {
        if (end < native.size() && native.at(end) != '/')
            continue;
        const QByteArray prefix = native.left(end);
        if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST)
            return Error{QStringLiteral("Cannot create folder \"%1\". %2")
                             .arg(QFile::decodeName(prefix), systemText(errno))};
    }
    // EEXIST is accepted above even when the name belongs to a file, so the last component is
    // checked to be a folder.
    struct stat status = {};
    if (::stat(native.constData(), &status) != 0)
        return Error{QStringLiteral("Cannot create folder \"%1\". %2").arg(path, systemText(errno))};
    if (!S_ISDIR(status.st_mode))
        return Error{QStringLiteral("Cannot create folder \"%1\". %2").arg(path, systemText(ENOTDIR))};
    return {};
}

} // namespace

Result<DataFolder> chooseDataFolder(const ProgramPlace &program, const QString &installedBinFolder,
                                    const UserDirectories &directories)
{
    // An empty installedBinFolder means that no install location is known, so nothing counts as
    // installed.
    const bool installed = !installedBinFolder.isEmpty() &&
                           QDir::cleanPath(program.folder) == QDir::cleanPath(installedBinFolder);
    if (program.writable && !installed && !program.fileTakesFolderName)
        return DataFolder{program.folder, false};

    QString dataHome;
    // A relative XDG_DATA_HOME is passed over, not resolved. With only HOME=/home/u set, the
    // result is /home/u/.local/share/zovt.
    if (isAbsolute(directories.xdgDataHome))
        dataHome = directories.xdgDataHome;
    else if (isAbsolute(directories.home))
        dataHome = directories.home + QStringLiteral("/.local/share");
    else
        return Error{QStringLiteral("Cannot find the user's data folder: neither XDG_DATA_HOME nor HOME "
                                    "is an absolute path")};
    return DataFolder{QDir::cleanPath(dataHome + QStringLiteral("/zovt")), true};
}

Result<QString> settleDataFolder(const QString &programFile, const QString &installedBinFolder)
{
    const QString programFolder = QFileInfo(programFile).absolutePath();
    // The folder is made canonical here, as installedBinFolder is below, so that the two compare
    // equal even when one is reached through a link.
    const ProgramPlace program{canonicalOrClean(programFolder),
                               ::access(QFile::encodeName(programFolder).constData(), W_OK) == 0,
                               isSameFile(programFolder + QStringLiteral("/zovt"), programFile)};
    const Result<DataFolder> choice = chooseDataFolder(program, canonicalOrClean(installedBinFolder),
                                                       {qEnvironmentVariable("XDG_DATA_HOME"), homeFolder()});
    if (!choice)
        return choice.error();
    const DataFolder &folder = choice.value();
    if (folder.perUser) {
        if (const Result<void> made = makeFolders(folder.path); !made)
            return made.error();
    }
    // The update writes relative to the current directory and the scan reads beside the program:
    // one folder for both, wherever the program was started from.
    const QString current = folder.perUser ? folder.path : programFolder;
    // Relative paths mean something else from here on, so this must run before anything opens
    // files by relative name.
    if (::chdir(QFile::encodeName(current).constData()) != 0)
        return Error{QStringLiteral("Cannot change to folder \"%1\". %2").arg(current, systemText(errno))};
    return current;
}

} // namespace Zovt::Platform
