#include "function_module.h"

#include "platform/TreeRemoval.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <array>
#include <deque>

#include <dirent.h>
#include <sys/stat.h>

bool DeleteTree(const QString &path)
{
    return Zovt::Platform::removeTree(path);
}

namespace {

bool isScheduleFileName(const char *name, size_t length)
{
    if (length < 3)
        return false;
    const char *tail = name + length - 3;
    return qstrcmp(tail, "txt") == 0 || qstrcmp(tail, "TXT") == 0 || qstrcmp(tail, "Txt") == 0;
}

// A link counts as what it points to, but a linked folder is not walked: a link back to an
// ancestor would make the walk endless.
enum class EntryKind { Folder, LinkedFolder, Other };

EntryKind kindOf(const QByteArray &folder, const dirent *entry)
{
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
        const QByteArray path = folder + entry->d_name;
        struct stat info;
        if (lstat(path.constData(), &info) != 0)
            return EntryKind::Other;
        if (S_ISLNK(info.st_mode))
            return stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) ? EntryKind::LinkedFolder
                                                                               : EntryKind::Other;
        type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
    }
    return type == DT_DIR ? EntryKind::Folder : EntryKind::Other;
}

} // namespace

void ScanChannelFolder(const QString &root, const ChannelSink &sink)
{
    QByteArray start = QFile::encodeName(root);
    if (!start.endsWith('/'))
        start += '/';

    std::deque<QByteArray> queue{start};
    while (!queue.empty()) {
        const QByteArray &folder = queue.front();
        if (DIR *dir = opendir(folder.constData())) {
            const QString folderText = QFile::decodeName(folder);
            while (const dirent *entry = readdir(dir)) {
                const char *name = entry->d_name;
                if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0)
                    continue;
                switch (kindOf(folder, entry)) {
                case EntryKind::Folder:
                    queue.push_back(folder + name + '/');
                    break;
                case EntryKind::LinkedFolder:
                    break;
                case EntryKind::Other:
                    if (isScheduleFileName(name, qstrlen(name))) {
                        const QString fileName = QFile::decodeName(name);
                        sink(folderText + fileName, DeriveChannelName(fileName));
                    }
                    break;
                }
            }
            closedir(dir);
        }
        queue.pop_front();
    }
}

namespace {

// A stretch of the name, and whether a rule's result put it there that later rules must leave
// whole (the codes ZOVT-10 to ZOVT-12, whose results hold the numbers 10 to 12).
struct Piece
{
    QString text;
    bool sealed = false;
};

// Replaces every occurrence of pattern from the left, never inside a sealed piece.
// skipBefore lists characters that, directly after a match, make it no match.
void applyRule(QList<Piece> &pieces, QStringView pattern, const QString &replacement, bool sealResult,
               QStringView skipBefore = {})
{
    QList<Piece> result;
    for (Piece &piece : pieces) {
        if (piece.sealed || !piece.text.contains(pattern)) {
            result.append(std::move(piece));
            continue;
        }
        QString open;
        qsizetype from = 0;
        for (;;) {
            qsizetype at = piece.text.indexOf(pattern, from);
            while (at >= 0 && at + pattern.size() < piece.text.size() &&
                   skipBefore.contains(piece.text.at(at + pattern.size())))
                at = piece.text.indexOf(pattern, at + 1);
            if (at < 0)
                break;
            open += QStringView(piece.text).mid(from, at - from);
            if (sealResult) {
                if (!open.isEmpty())
                    result.append({std::exchange(open, {}), false});
                result.append({replacement, true});
            } else {
                open += replacement;
            }
            from = at + pattern.size();
        }
        open += QStringView(piece.text).mid(from);
        if (!open.isEmpty())
            result.append({open, false});
    }
    pieces = std::move(result);
}

constexpr std::array<QStringView, 35> RegionWords{
    u"dongfang", u"yunnan",   u"meimenggu", u"neimenggu",     u"jilin",    u"sichuan",  u"tianjin1",
    u"tianjin2", u"fujian",   u"ningxia",   u"tianjinweishi", u"shandong", u"shanxitai", u"shanxi",
    u"guangdong", u"guangxi", u"jiaoyu",    u"luyou",         u"xinjiang", u"anhui",    u"henan",
    u"hebei",    u"jiangsu",  u"jiangxi",   u"zhejiang",      u"hubei",    u"hunan",    u"gansu",
    u"xizang",   u"xiamen",   u"guizhou",   u"liaoning",      u"heilongjiang", u"chongqing", u"qinghai"};

QString channelCode(int number)
{
    return QStringLiteral("ZOVT-%1\u53f0").arg(number);
}

} // namespace

QString DeriveChannelName(const QString &fileName)
{
    QList<Piece> pieces{{fileName, false}};

    for (QStringView extension : {u".txt", u".TXT", u".Txt"})
        applyRule(pieces, extension, {}, false);

    for (int number = 1; number <= 12; ++number) {
        const QString code = QStringLiteral("ZOVT-%1").arg(number);
        // ZOVT-1 must not take the front of ZOVT-10, ZOVT-11 or ZOVT-12.
        applyRule(pieces, code, channelCode(number), number >= 10, number == 1 ? u"012" : u"");
    }

    for (int number = 1; number <= 18; ++number)
        applyRule(pieces, QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0')), channelCode(number), false);

    for (QStringView word : RegionWords)
        applyRule(pieces, word, {}, false);

    QString name;
    for (const Piece &piece : pieces)
        name += piece.text;
    return name;
}
