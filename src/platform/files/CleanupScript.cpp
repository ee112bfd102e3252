#include "CleanupScript.h"

#include "FileDescriptor.h"
#include "FolderWalk.h"
#include "OpenPath.h"
#include "platform/CodePage.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zovt::Platform {

namespace {

// Our own script is two short lines; anything far longer is not ours.
constexpr qint64 MaxScriptBytes = 1 << 20;

// The folder part of a pattern made relative and free of "." and "..", or nothing when the
// pattern may reach outside the folder the script runs in. A colon names a drive or a stream, or
// makes the name invalid there.
std::optional<QString> folderInside(QStringView folderPart)
{
    QStringList kept;
    for (QStringView component : folderPart.split(u'/')) {
        if (component.contains(u':'))
            return std::nullopt;
        if (component.isEmpty() || component == u".")
            continue;
        if (component == u"..") {
            if (kept.isEmpty())
                return std::nullopt;
            kept.removeLast();
            continue;
        }
        kept.append(component.toString());
    }
    return kept.join(u'/');
}

// One character of a name: a UTF-8 sequence in a name that is valid UTF-8, a double-byte
// character of code page 936 in one that is not.
qsizetype characterLength(QByteArrayView bytes, qsizetype at, bool utf8)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    qsizetype length = 1;
    if (lead >= 0x80)
        length = utf8 ? (lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2) : (lead <= 0xfe && lead > 0x80 ? 2 : 1);
    return std::min(length, bytes.size() - at);
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool sameCharacter(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    if (a.size() == 1)
        return asciiLower(a[0]) == asciiLower(b[0]);
    return a == b;
}

// * stands for any run of characters, ? for one character; the rest must match, ASCII letters
// without regard to case.
bool matchesMask(QByteArrayView name, QByteArrayView mask, bool utf8)
{
    qsizetype n = 0;
    qsizetype m = 0;
    qsizetype starMask = -1;
    qsizetype starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = ++m;
            starName = n;
            continue;
        }
        if (m < mask.size()) {
            const qsizetype nameLength = characterLength(name, n, utf8);
            if (mask[m] == '?') {
                n += nameLength;
                ++m;
                continue;
            }
            const qsizetype maskLength = characterLength(mask, m, utf8);
            if (sameCharacter(name.sliced(n, nameLength), mask.sliced(m, maskLength))) {
                n += nameLength;
                m += maskLength;
                continue;
            }
        }
        if (starMask < 0)
            return false;
        starName += characterLength(name, starName, utf8);
        n = starName;
        m = starMask;
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

// The deletions of one command in the folder tree it names.
class Deletion : public FolderWalk
{
public:
    explicit Deletion(const DeleteCommand &command)
        : m_maskUtf8(command.mask.toUtf8()), m_maskCodePage(encodeCodePage936(command.mask)),
          m_subfolders(command.subfolders)
    {
    }

protected:
    bool visitFile(int folderFd, const char *name) override
    {
        const QByteArrayView bytes(name);
        const bool utf8 = bytes.isValidUtf8();
        if (!matchesMask(bytes, utf8 ? m_maskUtf8 : m_maskCodePage, utf8))
            return true;
        // A link to a folder is no file to delete, as with the interpreter's del.
        struct stat target;
        if (fstatat(folderFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode))
            return true;
        return unlinkat(folderFd, name, 0) == 0;
    }
    bool enterFolder(int, const char *, const EntryStatus &) override { return m_subfolders; }
    bool leaveFolder(int, const char *) override { return true; }
    // The del command deletes files: a folder another file system is mounted on holds none of
    // the script's.
    bool folderNotEntered(int, const char *, const Error &) override { return true; }

private:
    QByteArray m_maskUtf8;
    QByteArray m_maskCodePage;
    bool m_subfolders;
};

// The folder a command works in, reached from the working folder one component at a time,
// through no link and no mount point, so that the deletion stays inside the working folder and
// on its file system.
FileDescriptor openCommandFolder(const QByteArray &workingFolder, const QString &folder)
{
    const Result<int> opened = openPath(workingFolder, O_RDONLY | O_DIRECTORY);
    if (!opened)
        return {};
    FileDescriptor fd(opened.value());
    const Result<EntryStatus> working = entryStatus(fd.get(), "");
    if (!working)
        return {};
    for (QStringView component : QStringView(folder).split(u'/', Qt::SkipEmptyParts)) {
        constexpr int Flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        // The script names its folders in its own code page; ours are usually named in UTF-8.
        const QByteArray utf8 = component.toUtf8();
        int next = openat(fd.get(), utf8.constData(), Flags);
        if (const QByteArray codePage = encodeCodePage936(component.toString()); next < 0 && codePage != utf8)
            next = openat(fd.get(), codePage.constData(), Flags);
        fd.reset(next);
        if (!fd.isOpen())
            return {};
        if (const Result<EntryStatus> reached = entryStatus(fd.get(), "");
            !reached || !reached.value().onMountOf(working.value()))
            return {};
    }
    return fd;
}

} // namespace

QList<DeleteCommand> parseCleanupScript(QStringView script)
{
    QList<DeleteCommand> commands;
    for (QStringView line : script.split(u'\n')) {
        const QList<QStringView> words = line.trimmed().split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty() || words.front().compare(u"del", Qt::CaseInsensitive) != 0)
            continue;

        DeleteCommand command;
        QString pattern;
        for (QStringView word : words.mid(1)) {
            if (word.startsWith(u'/')) {
                if (word.compare(u"/s", Qt::CaseInsensitive) == 0)
                    command.subfolders = true;
                continue; // /f and /q: we never ask, and permissions are the folder's
            }
            pattern = word.toString();
        }
        pattern.replace(u'\\', u'/');
        const qsizetype slash = pattern.lastIndexOf(u'/');
        command.mask = pattern.mid(slash + 1);
        if (command.mask.isEmpty() || command.mask == u"." || command.mask == u".." ||
            command.mask.contains(u':'))
            continue;
        const std::optional<QString> folder =
            folderInside(QStringView(pattern).left(std::max<qsizetype>(slash, 0)));
        if (!folder || pattern.startsWith(u'/'))
            continue;
        command.folder = *folder;
        commands.append(command);
    }
    return commands;
}

QList<DeleteCommand> readCleanupScript(QByteArrayView scriptBytes)
{
    QString script = decodeCodePage936(scriptBytes);
    script.remove(u'\r');
    return parseCleanupScript(script);
}

void runCleanupScript(const QList<DeleteCommand> &commands, const QString &workingFolder)
{
    const QByteArray base = QFile::encodeName(workingFolder);
    for (const DeleteCommand &command : commands) {
        const FileDescriptor folder = openCommandFolder(base, command.folder);
        if (!folder.isOpen())
            continue;
        Deletion deletion(command);
        (void)deletion.walk(folder.get());
    }
}

void runCleanupScriptFile(const QString &scriptPath, const QString &workingFolder)
{
    QFile file(scriptPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    runCleanupScript(readCleanupScript(file.read(MaxScriptBytes)), workingFolder);
}

} // namespace Zovt::Platform
