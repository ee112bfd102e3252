#include "function_module.h"

#include "platform/TreeRemoval.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>
#include <deque>
#include <vector>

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
enum class EntryKind
{
    Folder,
    LinkedFolder,
    Other
};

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

// One row of the naming table: every occurrence of pattern, from the left, becomes replacement.
// A sealed result is left whole by the rows after it; a match directly followed by one of the
// characters in notBefore is no match.
struct Rule
{
    QString pattern;
    QString replacement;
    bool sealResult = false;
    QString notBefore;
};

void applyRule(QList<Piece> &pieces, const Rule &rule)
{
    const QString &pattern = rule.pattern;
    const bool matches = std::any_of(pieces.cbegin(), pieces.cend(), [&](const Piece &piece) {
        return !piece.sealed && piece.text.contains(pattern);
    });
    if (!matches)
        return;
    if (pieces.size() == 1 && !rule.sealResult && rule.notBefore.isEmpty()) {
        pieces.front().text.replace(pattern, rule.replacement);
        return;
    }

    QList<Piece> result;
    for (Piece &piece : pieces) {
        if (piece.sealed) {
            result.append(std::move(piece));
            continue;
        }
        QString open;
        qsizetype from = 0;
        for (;;) {
            qsizetype at = piece.text.indexOf(pattern, from);
            while (at >= 0 && at + pattern.size() < piece.text.size() &&
                   rule.notBefore.contains(piece.text.at(at + pattern.size())))
                at = piece.text.indexOf(pattern, at + 1);
            if (at < 0)
                break;
            open += QStringView(piece.text).mid(from, at - from);
            if (rule.sealResult) {
                if (!open.isEmpty())
                    result.append({std::exchange(open, {}), false});
                result.append({rule.replacement, true});
            } else {
                open += rule.replacement;
            }
            from = at + pattern.size();
        }
        open += QStringView(piece.text).mid(from);
        if (!open.isEmpty())
            result.append({open, false});
    }
    pieces = std::move(result);
}

QString channelCode(int number)
{
    return QStringLiteral("ZOVT-%1\u53f0").arg(number);
}

// The 68 rows in their four groups, each group in its order.
struct NamingTable
{
    std::vector<Rule> extensions;
    std::vector<Rule> codes;   // ZOVT-1 to ZOVT-12
    std::vector<Rule> numbers; // 01 to 18
    std::vector<Rule> regions;
};

const NamingTable &namingTable()
{
    static const NamingTable table = [] {
        NamingTable rows;
        for (const char *extension : {".txt", ".TXT", ".Txt"})
            rows.extensions.push_back({QLatin1String(extension), {}, false, {}});
        for (int number = 1; number <= 12; ++number) {
            // ZOVT-1 must not take the front of ZOVT-10, ZOVT-11 or ZOVT-12, whose results in
            // turn hold the numbers 10 to 12.
            rows.codes.push_back({QStringLiteral("ZOVT-%1").arg(number), channelCode(number), number >= 10,
                                  number == 1 ? QStringLiteral("012") : QString()});
        }
        for (int number = 1; number <= 18; ++number)
            rows.numbers.push_back(
                {QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0')), channelCode(number), false, {}});
        for (const char *word :
             {"dongfang",  "yunnan",  "meimenggu", "neimenggu",     "jilin",        "sichuan",   "tianjin1",
              "tianjin2",  "fujian",  "ningxia",   "tianjinweishi", "shandong",     "shanxitai", "shanxi",
              "guangdong", "guangxi", "jiaoyu",    "luyou",         "xinjiang",     "anhui",     "henan",
              "hebei",     "jiangsu", "jiangxi",   "zhejiang",      "hubei",        "hunan",     "gansu",
              "xizang",    "xiamen",  "guizhou",   "liaoning",      "heilongjiang", "chongqing", "qinghai"})
            rows.regions.push_back({QLatin1String(word), {}, false, {}});
        return rows;
    }();
    return table;
}

// Which of the numbers 01 to 18 stand in text, one bit each. The channel codes these rows insert
// hold no two adjacent digits, so no row finds a number that was not there before the group.
quint32 twoDigitNumbers(QStringView text)
{
    quint32 found = 0;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const int high = text[i - 1].digitValue();
        const int low = text[i].digitValue();
        if (high >= 0 && low >= 0 && high * 10 + low <= 18)
            found |= 1u << (high * 10 + low);
    }
    return found;
}

// Region words are lowercase letters, and deleting one only shortens the run it stood in: a word
// longer than the longest run before the group can never match.
int longestLowercaseRun(QStringView text)
{
    int longest = 0;
    int run = 0;
    for (QChar c : text) {
        run = (c >= u'a' && c <= u'z') ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

QString joined(const QList<Piece> &pieces)
{
    if (pieces.size() == 1)
        return pieces.front().text;
    QString text;
    for (const Piece &piece : pieces)
        text += piece.text;
    return text;
}

} // namespace

QString DeriveChannelName(const QString &fileName)
{
    // Most names meet only a few rows: each group first looks which of its rows can match at all.
    const NamingTable &table = namingTable();
    QList<Piece> pieces{{fileName, false}};
    for (const Rule &rule : table.extensions)
        applyRule(pieces, rule);
    if (joined(pieces).contains(u"ZOVT-"))
        for (const Rule &rule : table.codes)
            applyRule(pieces, rule);
    const quint32 numbers = twoDigitNumbers(joined(pieces));
    for (int number = 1; number <= 18; ++number)
        if ((numbers >> number) & 1u)
            applyRule(pieces, table.numbers[number - 1]);
    const int longestRun = longestLowercaseRun(joined(pieces));
    for (const Rule &rule : table.regions)
        if (rule.pattern.size() <= longestRun)
            applyRule(pieces, rule);
    return joined(pieces);
}
