/*
 * Applies the naming table to a file name row by row, rebuilding the whole text each time so that
 * a row works on what the earlier rows left. A parallel list of flags marks the characters later
 * rows must not touch. Row order is therefore part of the result: endings go first, then the ZOVT
 * rows, the bare numbers and the deleted words. The pattern list for tests comes from the same
 * table.
 */
#include "PlainChannelName.h"

#include <QStringList>

#include <vector>

namespace Zovt::Test {

namespace {

// An empty replacement deletes the pattern.
struct Row
{
    const char16_t *pattern;
    const char16_t *replacement;
};

// clang-format off
const Row Table[] = {
    {u".txt", u""}, {u".TXT", u""}, {u".Txt", u""},

    {u"ZOVT-1", u"ZOVT-1台"}, {u"ZOVT-2", u"ZOVT-2台"}, {u"ZOVT-3", u"ZOVT-3台"},
    {u"ZOVT-4", u"ZOVT-4台"}, {u"ZOVT-5", u"ZOVT-5台"}, {u"ZOVT-6", u"ZOVT-6台"},
    {u"ZOVT-7", u"ZOVT-7台"}, {u"ZOVT-8", u"ZOVT-8台"}, {u"ZOVT-9", u"ZOVT-9台"},
    {u"ZOVT-10", u"ZOVT-10台"}, {u"ZOVT-11", u"ZOVT-11台"}, {u"ZOVT-12", u"ZOVT-12台"},

    {u"01", u"ZOVT-1台"}, {u"02", u"ZOVT-2台"}, {u"03", u"ZOVT-3台"}, {u"04", u"ZOVT-4台"},
    {u"05", u"ZOVT-5台"}, {u"06", u"ZOVT-6台"}, {u"07", u"ZOVT-7台"}, {u"08", u"ZOVT-8台"},
    {u"09", u"ZOVT-9台"}, {u"10", u"ZOVT-10台"}, {u"11", u"ZOVT-11台"}, {u"12", u"ZOVT-12台"},
    {u"13", u"ZOVT-13台"}, {u"14", u"ZOVT-14台"}, {u"15", u"ZOVT-15台"}, {u"16", u"ZOVT-16台"},
    {u"17", u"ZOVT-17台"}, {u"18", u"ZOVT-18台"},

    {u"dongfang", u""}, {u"yunnan", u""}, {u"meimenggu", u""}, {u"neimenggu", u""},
    {u"jilin", u""}, {u"sichuan", u""}, {u"tianjin1", u""}, {u"tianjin2", u""},
    {u"fujian", u""}, {u"ningxia", u""}, {u"tianjinweishi", u""}, {u"shandong", u""},
    {u"shanxitai", u""}, {u"shanxi", u""}, {u"guangdong", u""}, {u"guangxi", u""},
    {u"jiaoyu", u""}, {u"luyou", u""}, {u"xinjiang", u""}, {u"anhui", u""},
    {u"henan", u""}, {u"hebei", u""}, {u"jiangsu", u""}, {u"jiangxi", u""},
    {u"zhejiang", u""}, {u"hubei", u""}, {u"hunan", u""}, {u"gansu", u""},
    {u"xizang", u""}, {u"xiamen", u""}, {u"guizhou", u""}, {u"liaoning", u""},
    {u"heilongjiang", u""}, {u"chongqing", u""}, {u"qinghai", u""},
};
// clang-format on

static_assert(std::size(Table) == 68);

// These results contain a later row's pattern. Unsealed, "ZOVT-10台" would be matched again by row
// "10" and become "ZOVT-ZOVT-10台台".
bool sealsItsResult(const QString &pattern)
{
    return pattern == u"ZOVT-10" || pattern == u"ZOVT-11" || pattern == u"ZOVT-12";
}

// Row "ZOVT-1" comes before the longer ones and would otherwise turn "ZOVT-10" into "ZOVT-1台0",
// leaving nothing for row "ZOVT-10".
bool refusedBefore(const QString &pattern, QChar next)
{
    return pattern == u"ZOVT-1" && (next == u'0' || next == u'1' || next == u'2');
}

} // namespace

QString plainChannelName(const QString &fileName)
{
    QString text = fileName;
    // One flag per character of text: put there by a result no later row may touch.
    std::vector<bool> sealed(text.size(), false);

    for (const Row &row : Table) {
        const QString pattern = QStringView(row.pattern).toString();
        const QString replacement = QStringView(row.replacement).toString();
        const bool seal = sealsItsResult(pattern);

        QString result;
        std::vector<bool> resultSealed;
        qsizetype i = 0;
        while (i < text.size()) {
            bool match = i + pattern.size() <= text.size();
            // A single sealed character within the stretch is enough to refuse the match.
            for (qsizetype k = 0; match && k < pattern.size(); ++k)
                match = text[i + k] == pattern[k] && !sealed[i + k];
            // The next character is looked at only if there is one; at the end of the text
            // "ZOVT-1" matches.
            if (match && i + pattern.size() < text.size() && refusedBefore(pattern, text[i + pattern.size()]))
                match = false;
            if (match) {
                result += replacement;
                // One flag for each inserted character keeps both lists the same length; a
                // deletion adds none.
                resultSealed.insert(resultSealed.end(), replacement.size(), seal);
                // Continues behind the match in the old text, so a replacement that contains its
                // own pattern, such as "ZOVT-1台", is not matched again by the same row.
                i += pattern.size();
            } else {
                result += text[i];
                resultSealed.push_back(sealed[i]);
                ++i;
            }
        }
        // Text and flags must change together, since the next row reads both by the same index.
        text = result;
        sealed = resultSealed;
    }
    return text;
}

QStringList namingTablePatterns()
{
    QStringList patterns;
    for (const Row &row : Table)
        patterns.append(QStringView(row.pattern).toString());
    return patterns;
}

} // namespace Zovt::Test
