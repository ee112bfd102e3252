#include "function_module.h"

#include "platform/CodePage.h"
#include "platform/OpenPath.h"
#include "platform/TreeRemoval.h"

#include <QFile>

#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Zovt::Platform;

bool DeleteTree(const QString &path)
{
    return !path.isEmpty() && removeTree(QFile::encodeName(path)).ok();
}

namespace {

bool isScheduleFileName(const char *name, size_t length)
{
    if (length < 3)
        return false;
    const char *tail = name + length - 3;
    return std::memcmp(tail, "txt", 3) == 0 || std::memcmp(tail, "TXT", 3) == 0 ||
           std::memcmp(tail, "Txt", 3) == 0;
}

// A link counts as what it points to, but a linked folder is not walked: a link back to an
// ancestor would make the walk endless.
enum class EntryKind
{
    Folder,
    LinkedFolder,
    Other
};

EntryKind kindOf(int folderFd, const dirent *entry)
{
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
        struct stat info;
        if (fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryKind::Other;
        if (S_ISLNK(info.st_mode))
            return fstatat(folderFd, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode)
                       ? EntryKind::LinkedFolder
                       : EntryKind::Other;
        type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
    }
    return type == DT_DIR ? EntryKind::Folder : EntryKind::Other;
}

void scanFolder(DIR *dir, const QByteArray &folder, std::deque<QByteArray> &queue, const ChannelSink &sink)
{
    const int fd = dirfd(dir);
    while (const dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        const size_t length = std::strlen(name);
        switch (kindOf(fd, entry)) {
        case EntryKind::Folder: {
            QByteArray subfolder;
            subfolder.reserve(folder.size() + qsizetype(length) + 1);
            queue.push_back(subfolder.append(folder).append(name, qsizetype(length)).append('/'));
            break;
        }
        case EntryKind::LinkedFolder:
            break;
        case EntryKind::Other:
            if (isScheduleFileName(name, length)) {
                QByteArray path;
                path.reserve(folder.size() + qsizetype(length));
                path.append(folder).append(name, qsizetype(length));
                sink(path, DeriveChannelName(decodeFileName(QByteArrayView(name, qsizetype(length)))));
            }
            break;
        }
    }
}

} // namespace

void ScanChannelFolder(const QString &root, const ChannelSink &sink)
{
    QByteArray start = QFile::encodeName(root);
    if (!start.endsWith('/'))
        start += '/';

    std::deque<QByteArray> queue{start};
    for (bool isRoot = true; !queue.empty(); isRoot = false) {
        const QByteArray &folder = queue.front();
        // The root may be reached through a link; a folder found on the way is opened only if it
        // is still no link, and paths deeper than the system takes at once are opened in pieces.
        const Result<int> fd = openPath(folder.size() > 1 ? folder.chopped(1) : folder,
                                        O_RDONLY | O_DIRECTORY | (isRoot ? 0 : O_NOFOLLOW));
        if (fd) {
            if (DIR *dir = fdopendir(fd.value())) {
                scanFolder(dir, folder, queue, sink);
                closedir(dir);
            } else {
                close(fd.value());
            }
        }
        queue.pop_front();
    }
}

namespace {

// The name being derived, and which of its characters a rule's result put there that later rules
// must leave whole (the codes ZOVT-10 to ZOVT-12, whose results hold the numbers 10 to 12).
class NameText
{
public:
    explicit NameText(const QString &text) : m_text(text) {}

    QStringView view() const { return m_text; }
    QString take() { return std::move(m_text); }

    // Replaces every occurrence of pattern from the left, continuing after each replacement; a
    // match directly followed by a character of notBefore is none. False when nothing matched.
    bool replaceAll(QStringView pattern, QStringView replacement, bool seal = false,
                    QStringView notBefore = {})
    {
        qsizetype at = find(pattern, 0, notBefore);
        if (at < 0)
            return false;
        if (m_sealed.empty() && !seal) {
            QString result;
            result.reserve(m_text.size() + replacement.size() - pattern.size());
            qsizetype from = 0;
            do {
                result.append(QStringView(m_text).sliced(from, at - from)).append(replacement);
                from = at + pattern.size();
                at = find(pattern, from, notBefore);
            } while (at >= 0);
            result.append(QStringView(m_text).sliced(from));
            m_text = std::move(result);
            return true;
        }

        if (m_sealed.empty())
            m_sealed.assign(size_t(m_text.size()), false);
        QString result;
        std::vector<bool> sealed;
        qsizetype from = 0;
        do {
            result.append(QStringView(m_text).sliced(from, at - from)).append(replacement);
            sealed.insert(sealed.end(), m_sealed.begin() + from, m_sealed.begin() + at);
            sealed.insert(sealed.end(), size_t(replacement.size()), seal);
            from = at + pattern.size();
            at = find(pattern, from, notBefore);
        } while (at >= 0);
        result.append(QStringView(m_text).sliced(from));
        sealed.insert(sealed.end(), m_sealed.begin() + from, m_sealed.end());
        m_text = std::move(result);
        m_sealed = std::move(sealed);
        return true;
    }

private:
    qsizetype find(QStringView pattern, qsizetype from, QStringView notBefore) const
    {
        const auto *text = reinterpret_cast<const char16_t *>(m_text.utf16());
        const auto *p = reinterpret_cast<const char16_t *>(pattern.utf16());
        const qsizetype size = m_text.size();
        const qsizetype length = pattern.size();
        for (qsizetype at = from; at + length <= size; ++at) {
            if (text[at] != p[0] ||
                std::memcmp(text + at + 1, p + 1, size_t(length - 1) * sizeof(char16_t)) != 0)
                continue;
            if (at + length < size && notBefore.contains(QChar(text[at + length])))
                continue;
            if (!m_sealed.empty() && std::find(m_sealed.begin() + at, m_sealed.begin() + at + length, true) !=
                                         m_sealed.begin() + at + length)
                continue;
            return at;
        }
        return -1;
    }

    QString m_text;
    std::vector<bool> m_sealed; // one flag per character once a result was sealed, else empty
};

constexpr int CodeCount = 12;
constexpr int NumberCount = 18;

constexpr std::array<const char16_t *, 35> RegionWords{
    u"dongfang",  u"yunnan",  u"meimenggu", u"neimenggu",     u"jilin",        u"sichuan",   u"tianjin1",
    u"tianjin2",  u"fujian",  u"ningxia",   u"tianjinweishi", u"shandong",     u"shanxitai", u"shanxi",
    u"guangdong", u"guangxi", u"jiaoyu",    u"luyou",         u"xinjiang",     u"anhui",     u"henan",
    u"hebei",     u"jiangsu", u"jiangxi",   u"zhejiang",      u"hubei",        u"hunan",     u"gansu",
    u"xizang",    u"xiamen",  u"guizhou",   u"liaoning",      u"heilongjiang", u"chongqing", u"qinghai"};

// The rows' texts, built once.
struct NamingTable
{
    std::array<QString, CodeCount + 1> codePatterns;     // ZOVT-1 to ZOVT-12, by number
    std::array<QString, NumberCount + 1> channelCodes;   // ZOVT-1台 to ZOVT-18台, by number
    std::array<QString, NumberCount + 1> numberPatterns; // 01 to 18, by number
    std::array<QStringView, RegionWords.size()> regionWords;
    // For each lowercase letter, the region rows whose word begins with it, in table order.
    std::array<std::vector<int>, 26> regionsByLetter;
};

const NamingTable &namingTable()
{
    static const NamingTable table = [] {
        NamingTable rows;
        for (int number = 1; number <= NumberCount; ++number) {
            if (number <= CodeCount)
                rows.codePatterns[number] = QStringLiteral("ZOVT-%1").arg(number);
            rows.channelCodes[number] = QStringLiteral("ZOVT-%1\u53f0").arg(number);
            rows.numberPatterns[number] = QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
        }
        for (size_t row = 0; row < RegionWords.size(); ++row) {
            rows.regionWords[row] = QStringView(RegionWords[row]);
            rows.regionsByLetter[RegionWords[row][0] - u'a'].push_back(int(row));
        }
        return rows;
    }();
    return table;
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Which code rows can match: one bit per number. A code row's result is its match followed by
// 台, so no code row makes a match for a later one.
quint32 codesIn(QStringView text)
{
    quint32 found = 0;
    for (qsizetype at = text.indexOf(u"ZOVT-"); at >= 0; at = text.indexOf(u"ZOVT-", at + 5)) {
        if (at + 5 >= text.size() || !isDigit(text[at + 5].unicode()) || text[at + 5] == u'0')
            continue;
        const int digit = text[at + 5].unicode() - u'0';
        if (digit == 1 && at + 6 < text.size() && text[at + 6] >= u'0' && text[at + 6] <= u'2')
            found |= 1u << (10 + text[at + 6].unicode() - u'0');
        else
            found |= 1u << digit;
    }
    return found;
}

// Which of the numbers 01 to 18 stand in text, one bit each. The channel codes these rows insert
// begin and end with no digit and hold no number but their own, so no row makes a match for a
// later one.
quint32 numbersIn(QStringView text)
{
    quint32 found = 0;
    const auto *c = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (isDigit(c[i]) && isDigit(c[i - 1])) {
            const int number = (c[i - 1] - u'0') * 10 + (c[i] - u'0');
            if (number >= 1 && number <= NumberCount)
                found |= 1u << number;
        }
    }
    return found;
}

// Which region rows from first on match somewhere in text, one bit per row.
quint64 regionsIn(QStringView text, const NamingTable &table, int first)
{
    quint64 found = 0;
    const auto *c = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (c[i] < u'a' || c[i] > u'z')
            continue;
        for (int row : table.regionsByLetter[c[i] - u'a'])
            if (row >= first && text.sliced(i).startsWith(table.regionWords[row]))
                found |= quint64(1) << row;
    }
    return found;
}

} // namespace

QString DeriveChannelName(const QString &fileName)
{
    // Each group first looks which of its rows can match at all; most names meet only a few.
    const NamingTable &table = namingTable();
    NameText text(fileName);

    if (fileName.contains(u'.')) {
        text.replaceAll(u".txt", {});
        text.replaceAll(u".TXT", {});
        text.replaceAll(u".Txt", {});
    }

    // ZOVT-1 must not take the front of ZOVT-10, ZOVT-11 or ZOVT-12, whose results in turn hold
    // the numbers 10 to 12.
    const quint32 codes = codesIn(text.view());
    for (int number = 1; number <= CodeCount; ++number)
        if ((codes >> number) & 1u)
            text.replaceAll(table.codePatterns[number], table.channelCodes[number], number >= 10,
                            number == 1 ? u"012" : QStringView());

    const quint32 numbers = numbersIn(text.view());
    for (int number = 1; number <= NumberCount; ++number)
        if ((numbers >> number) & 1u)
            text.replaceAll(table.numberPatterns[number], table.channelCodes[number]);

    // Deleting a word can join the text around it into another word, so after each deletion
    // the rows still to come look again.
    for (quint64 regions = regionsIn(text.view(), table, 0); regions != 0;) {
        const int row = std::countr_zero(regions);
        text.replaceAll(table.regionWords[row], {});
        regions = regionsIn(text.view(), table, row + 1);
    }
    return text.take();
}
