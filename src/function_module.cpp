#include "function_module.h"

#include "platform/CodePage.h"
#include "platform/files/OpenPath.h"
#include "platform/files/TreeRemoval.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Zovt::Platform;

bool DeleteTree(const QString &path)
{
    if (path.isEmpty())
        return false;
    const Result<RemovalOutcome> removed = removeTree(QFile::encodeName(path));
    return removed.ok() && removed.value().whole();
}

namespace {

// The name being derived, kept on the stack unless it is long, and which of its characters a
// rule's result put there that later rules must leave whole (the codes ZOVT-10 to ZOVT-12, whose
// results hold the numbers 10 to 12).
class NameText
{
public:
    NameText() = default;
    explicit NameText(QStringView text) { assign(text); }

    void assign(QStringView text)
    {
        m_text.resize(text.size());
        std::copy(text.utf16(), text.utf16() + text.size(), m_text.data());
    }
    // A file name as decodeFileName reads it. Most names hold nothing but ASCII, whose bytes are
    // their characters.
    void assignFileName(QByteArrayView bytes)
    {
        m_text.resize(bytes.size());
        char16_t *character = m_text.data();
        for (const char byte : bytes) {
            if (static_cast<unsigned char>(byte) >= 0x80) {
                if (!assignUtf8(bytes))
                    assign(decodeFileName(bytes));
                return;
            }
            *character++ = char16_t(byte);
        }
    }
    // The bytes of a name read as QString::fromUtf8 reads them: one byte-order mark at the front
    // is dropped, any other kept. False where they are no valid UTF-8.
    bool assignUtf8(QByteArrayView bytes)
    {
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
        m_text.resize(bytes.size());
        const QChar *end = decoder.appendToBuffer(reinterpret_cast<QChar *>(m_text.data()), bytes);
        m_text.resize(end - reinterpret_cast<const QChar *>(m_text.constData()));
        if (!m_text.isEmpty() && m_text.front() == u'\ufeff')
            m_text.remove(0);
        return !decoder.hasError();
    }

    const char16_t *data() const { return m_text.constData(); }
    qsizetype size() const { return m_text.size(); }
    bool changed() const { return m_changed; }
    QStringView view() const { return QStringView(m_text.constData(), m_text.size()); }
    // Not fromUtf16, which would take a U+FEFF at the front for a byte-order mark.
    QString toString() const { return view().toString(); }

    qsizetype indexOf(char16_t c, qsizetype from = 0) const
    {
        const auto at = std::find(m_text.begin() + from, m_text.end(), c);
        return at == m_text.end() ? -1 : at - m_text.begin();
    }

    void remove(qsizetype at, qsizetype count)
    {
        m_changed = true;
        move(at + count, at, size() - at - count);
        resize(size() - count);
    }

    // Replaces every occurrence of pattern from the left, continuing after each replacement; a
    // match directly followed by a character of notBefore is none.
    void replaceAll(std::u16string_view pattern, std::u16string_view replacement, bool seal = false,
                    std::u16string_view notBefore = {})
    {
        qsizetype at = find(pattern, 0, notBefore);
        if (at < 0)
            return;
        m_changed = true;
        if (seal && m_sealed.isEmpty())
            m_sealed.resize(m_text.size(), false);
        const qsizetype patternSize = qsizetype(pattern.size());
        const qsizetype replacementSize = qsizetype(replacement.size());

        if (replacementSize <= patternSize) {
            // In place: what is still to be searched lies behind what was written.
            qsizetype write = at;
            qsizetype read = at;
            do {
                put(write, replacement, seal);
                write += replacementSize;
                read = at + patternSize;
                at = find(pattern, read, notBefore);
                const qsizetype end = at < 0 ? size() : at;
                move(read, write, end - read);
                write += end - read;
            } while (at >= 0);
            resize(write);
            return;
        }

        QVarLengthArray<qsizetype, 16> matches;
        for (; at >= 0; at = find(pattern, at + patternSize, notBefore))
            matches.append(at);
        const qsizetype oldSize = size();
        resize(oldSize + matches.size() * (replacementSize - patternSize));
        qsizetype end = oldSize;
        qsizetype write = size();
        for (qsizetype i = matches.size() - 1; i >= 0; --i) {
            const qsizetype tail = matches[i] + patternSize;
            write -= end - tail;
            move(tail, write, end - tail);
            write -= replacementSize;
            put(write, replacement, seal);
            end = matches[i];
        }
    }

private:
    qsizetype find(std::u16string_view pattern, qsizetype from, std::u16string_view notBefore) const
    {
        const char16_t *text = m_text.constData();
        const qsizetype length = qsizetype(pattern.size());
        if (size() - from < length)
            return -1;
        const char16_t *const lastStart = text + size() - length + 1;
        for (const char16_t *start = std::find(text + from, lastStart, pattern[0]); start != lastStart;
             start = std::find(start + 1, lastStart, pattern[0])) {
            if (!std::u16string_view(start, size_t(length)).starts_with(pattern))
                continue;
            const qsizetype at = start - text;
            if (at + length < size() && notBefore.find(text[at + length]) != std::u16string_view::npos)
                continue;
            if (!m_sealed.isEmpty() && std::find(m_sealed.begin() + at, m_sealed.begin() + at + length,
                                                 true) != m_sealed.begin() + at + length)
                continue;
            return at;
        }
        return -1;
    }

    void put(qsizetype at, std::u16string_view replacement, bool seal)
    {
        std::copy(replacement.begin(), replacement.end(), m_text.data() + at);
        if (!m_sealed.isEmpty())
            std::fill_n(m_sealed.data() + at, replacement.size(), seal);
    }
    void move(qsizetype from, qsizetype to, qsizetype count)
    {
        std::memmove(m_text.data() + to, m_text.data() + from, size_t(count) * sizeof(char16_t));
        if (!m_sealed.isEmpty())
            std::memmove(m_sealed.data() + to, m_sealed.data() + from, size_t(count));
    }
    void resize(qsizetype size)
    {
        m_text.resize(size);
        if (!m_sealed.isEmpty())
            m_sealed.resize(size);
    }

    QVarLengthArray<char16_t, 256> m_text;
    QVarLengthArray<bool, 256> m_sealed; // one flag per character once a result was sealed
    bool m_changed = false;
};

constexpr int CodeCount = 12;
constexpr int NumberCount = 18;

constexpr std::u16string_view CodePatterns[CodeCount + 1] = {
    {},        u"ZOVT-1", u"ZOVT-2", u"ZOVT-3",  u"ZOVT-4",  u"ZOVT-5", u"ZOVT-6",
    u"ZOVT-7", u"ZOVT-8", u"ZOVT-9", u"ZOVT-10", u"ZOVT-11", u"ZOVT-12"};
constexpr std::u16string_view NumberPatterns[NumberCount + 1] = {
    {},    u"01", u"02", u"03", u"04", u"05", u"06", u"07", u"08", u"09",
    u"10", u"11", u"12", u"13", u"14", u"15", u"16", u"17", u"18"};
constexpr std::u16string_view ChannelCodes[NumberCount + 1] = {
    {},           u"ZOVT-1台",  u"ZOVT-2台",  u"ZOVT-3台",  u"ZOVT-4台",  u"ZOVT-5台",  u"ZOVT-6台",
    u"ZOVT-7台",  u"ZOVT-8台",  u"ZOVT-9台",  u"ZOVT-10台", u"ZOVT-11台", u"ZOVT-12台", u"ZOVT-13台",
    u"ZOVT-14台", u"ZOVT-15台", u"ZOVT-16台", u"ZOVT-17台", u"ZOVT-18台"};
constexpr std::u16string_view RegionWords[] = {
    u"dongfang",  u"yunnan",  u"meimenggu", u"neimenggu",     u"jilin",        u"sichuan",   u"tianjin1",
    u"tianjin2",  u"fujian",  u"ningxia",   u"tianjinweishi", u"shandong",     u"shanxitai", u"shanxi",
    u"guangdong", u"guangxi", u"jiaoyu",    u"luyou",         u"xinjiang",     u"anhui",     u"henan",
    u"hebei",     u"jiangsu", u"jiangxi",   u"zhejiang",      u"hubei",        u"hunan",     u"gansu",
    u"xizang",    u"xiamen",  u"guizhou",   u"liaoning",      u"heilongjiang", u"chongqing", u"qinghai"};
constexpr int RegionCount = int(std::size(RegionWords));
static_assert(RegionCount == 35 && RegionCount <= 64);

bool isLowercase(char16_t c)
{
    return c >= u'a' && c <= u'z';
}

// For each two lowercase letters, the region rows whose word begins with them, as a bit set.
constexpr std::array<quint64, 26 * 26> RegionsByLetters = [] {
    std::array<quint64, 26 * 26> rows{};
    for (int row = 0; row < RegionCount; ++row)
        rows[size_t((RegionWords[row][0] - u'a') * 26 + RegionWords[row][1] - u'a')] |= quint64(1) << row;
    return rows;
}();

constexpr std::u16string_view SuffixWords[] = {u".txt", u".TXT", u".Txt"};

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Which code rows can match: one bit per number. A code row's result is its match followed by
// 台, so no code row makes a match for a later one.
quint32 codesIn(const NameText &text)
{
    quint32 found = 0;
    const char16_t *c = text.data();
    for (qsizetype at = 0; at + 5 < text.size(); ++at) {
        if (c[at] != u'Z' || c[at + 1] != u'O' || c[at + 2] != u'V' || c[at + 3] != u'T' || c[at + 4] != u'-')
            continue;
        const char16_t digit = c[at + 5];
        if (digit < u'1' || digit > u'9')
            continue;
        if (digit == u'1' && at + 6 < text.size() && c[at + 6] >= u'0' && c[at + 6] <= u'2')
            found |= 1u << (10 + c[at + 6] - u'0');
        else
            found |= 1u << (digit - u'0');
    }
    return found;
}

// Which of the numbers 01 to 18 stand in text, one bit each. The channel codes these rows insert
// begin and end with no digit and hold no number but their own, so no row makes a match for a
// later one.
quint32 numbersIn(const NameText &text)
{
    quint32 found = 0;
    const char16_t *c = text.data();
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (isDigit(c[i]) && isDigit(c[i - 1])) {
            const int number = (c[i - 1] - u'0') * 10 + (c[i] - u'0');
            if (number >= 1 && number <= NumberCount)
                found |= 1u << number;
        }
    }
    return found;
}

// Which suffix rows among wanted match somewhere in text, one bit per row.
quint64 suffixesIn(const NameText &text, quint64 wanted)
{
    quint64 found = 0;
    const char16_t *c = text.data();
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (c[at] != u'.')
            continue;
        const std::u16string_view rest(c + at, size_t(text.size() - at));
        for (size_t row = 0; row < std::size(SuffixWords); ++row)
            if (rest.starts_with(SuffixWords[row]))
                found |= quint64(1) << row;
    }
    return found & wanted;
}

// Which region rows among wanted match somewhere in text, one bit per row.
quint64 regionsIn(const NameText &text, quint64 wanted)
{
    quint64 found = 0;
    const char16_t *c = text.data();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i + 1 < size; ++i) {
        if (!isLowercase(c[i]) || !isLowercase(c[i + 1]))
            continue;
        const quint64 candidates = RegionsByLetters[size_t((c[i] - u'a') * 26 + c[i + 1] - u'a')];
        for (quint64 rows = candidates & wanted; rows != 0; rows &= rows - 1) {
            const std::u16string_view word = RegionWords[std::countr_zero(rows)];
            if (std::u16string_view(c + i, size_t(size - i)).starts_with(word))
                found |= rows & -rows;
        }
    }
    return found;
}

// Deletes the words of the table's rows in turn, each where it stands, of those wordsIn finds.
// Deleting a word can join the text around it into another, so after each deletion the rows
// still to come look again.
template <size_t Count>
void deleteInTurn(NameText &text, const std::u16string_view (&words)[Count],
                  quint64 (*wordsIn)(const NameText &, quint64 wanted))
{
    static_assert(Count < 64);
    constexpr quint64 AllRows = (quint64(1) << Count) - 1;
    for (quint64 rows = wordsIn(text, AllRows); rows != 0;) {
        const int row = std::countr_zero(rows);
        text.replaceAll(words[row], {});
        const quint64 later = AllRows & ~((quint64(2) << row) - 1);
        rows = wordsIn(text, later);
    }
}

// A suffix word holds one dot, at its front. In a text with one dot, the suffix rows can match
// only there, and the first that does leaves no dot for the others.
void deleteSuffixes(NameText &text)
{
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0)
        return;
    if (text.indexOf(u'.', dot + 1) >= 0) {
        deleteInTurn(text, SuffixWords, suffixesIn);
        return;
    }
    const std::u16string_view rest(text.data() + dot, size_t(text.size() - dot));
    for (const std::u16string_view word : SuffixWords) {
        if (rest.starts_with(word)) {
            text.remove(dot, qsizetype(word.size()));
            return;
        }
    }
}

// Each group first looks which of its rows can match at all; most names meet only a few.
void derive(NameText &text)
{
    deleteSuffixes(text);

    // ZOVT-1 must not take the front of ZOVT-10, ZOVT-11 or ZOVT-12, whose results in turn hold
    // the numbers 10 to 12.
    for (quint32 codes = codesIn(text); codes != 0; codes &= codes - 1) {
        const int number = std::countr_zero(codes);
        text.replaceAll(CodePatterns[number], ChannelCodes[number], number >= 10, number == 1 ? u"012" : u"");
    }

    for (quint32 numbers = numbersIn(text); numbers != 0; numbers &= numbers - 1) {
        const int number = std::countr_zero(numbers);
        text.replaceAll(NumberPatterns[number], ChannelCodes[number]);
    }

    deleteInTurn(text, RegionWords, regionsIn);
}

// The display name of a file name as the folder gives it.
void deriveOfFile(NameText &text, QByteArrayView fileName)
{
    text.assignFileName(fileName);
    derive(text);
}

bool isScheduleFileName(const char *name, size_t length)
{
    if (length < 3)
        return false;
    const char *tail = name + length - 3;
    return std::memcmp(tail, "txt", 3) == 0 || std::memcmp(tail, "TXT", 3) == 0 ||
           std::memcmp(tail, "Txt", 3) == 0;
}

// A link counts as what it points to: a linked folder is walked like any other.
bool isFolder(int folderFd, const dirent *entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
        return false;
    struct stat info;
    return fstatat(folderFd, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

void scanFolder(DIR *dir, const QByteArray &folder, std::deque<QByteArray> &queue, const ChannelSink &sink)
{
    const int fd = dirfd(dir);
    // The path of each file in turn: the folder's, then the file's name.
    QVarLengthArray<char, 1024> path(folder.begin(), folder.end());
    while (const dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        const size_t length = std::strlen(name);
        if (isFolder(fd, entry)) {
            QByteArray subfolder;
            subfolder.reserve(folder.size() + qsizetype(length) + 1);
            queue.push_back(subfolder.append(folder).append(name, qsizetype(length)).append('/'));
        } else if (isScheduleFileName(name, length)) {
            path.resize(folder.size());
            path.append(name, qsizetype(length));
            const QByteArrayView filePath(path.data(), path.size());
            sink(filePath, filePath.last(qsizetype(length)));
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
    // Links may lead back to a folder already walked, even to an ancestor: each folder is walked
    // once, under the first path that reaches it, so every walk ends.
    QSet<std::pair<dev_t, ino_t>> walked;
    for (; !queue.empty(); queue.pop_front()) {
        const QByteArray &folder = queue.front();
        // Paths deeper than the system takes at once are opened in pieces.
        const Result<int> fd =
            openPath(folder.size() > 1 ? folder.chopped(1) : folder, O_RDONLY | O_DIRECTORY);
        if (!fd)
            continue;
        struct stat info;
        DIR *dir = nullptr;
        if (fstat(fd.value(), &info) == 0 && !walked.contains({info.st_dev, info.st_ino})) {
            walked.insert({info.st_dev, info.st_ino});
            dir = fdopendir(fd.value());
        }
        if (!dir) {
            close(fd.value());
            continue;
        }
        scanFolder(dir, folder, queue, sink);
        closedir(dir);
    }
}

QString DeriveChannelName(const QString &fileName)
{
    NameText text(fileName);
    derive(text);
    return text.changed() ? text.toString() : fileName;
}

QString DeriveChannelNameOfFile(QByteArrayView fileName)
{
    NameText text;
    deriveOfFile(text, fileName);
    return text.toString();
}
