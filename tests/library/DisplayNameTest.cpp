#include "function_module.h"
#include "platform/CodePage.h"

#include "PlainChannelName.h"

#include "../window/TestApplication.h"

#include <gtest/gtest.h>

#include <random>

using namespace Qt::StringLiterals;
using Zovt::Test::namingTablePatterns;
using Zovt::Test::plainChannelName;

namespace {

// Compares the derivation with the plain reading of the table; stops reporting after a few.
class Comparison
{
public:
    void check(const QString &fileName)
    {
        const QString fast = DeriveChannelName(fileName);
        const QString plain = plainChannelName(fileName);
        // The counter moves only when the results differ. The first ten differences are printed,
        // and since each ADD_FAILURE already fails the test, the later ones can stay silent.
        if (fast != plain && ++m_differences <= 10)
            ADD_FAILURE() << "for \"" << fileName << "\" the derivation gives \"" << fast
                          << "\", the table \"" << plain << '"';
        ++m_names;
    }
    int names() const { return m_names; }

private:
    int m_names = 0;
    int m_differences = 0;
};

} // namespace

TEST(DisplayNameTest, FileNamesBecomeTheNamesTheListShows)
{
    const std::pair<QString, QString> cases[] = {
        {u"ZOVT-3.txt"_s, u"ZOVT-3台"_s},
        {u"07.TXT"_s, u"ZOVT-7台"_s},
        {u"15.txt"_s, u"ZOVT-15台"_s},
        {u"18.Txt"_s, u"ZOVT-18台"_s},
        {u"hunan湖南卫视.txt"_s, u"湖南卫视"_s},
        {u"shanxitai山西卫视.Txt"_s, u"山西卫视"_s},
        {u"shanxi陕西卫视.txt"_s, u"陕西卫视"_s},
        {u"meimenggu内蒙古.txt"_s, u"内蒙古"_s},
        {u"tianjinweishi天津.txt"_s, u"天津"_s},
        {u"tianjin1天津.txt"_s, u"天津"_s},
        {u"tianjin2天津.txt"_s, u"天津"_s},
        {u"ZOVT-12tianjin1.Txt"_s, u"ZOVT-12台"_s},
        {u"abctxt"_s, u"abctxt"_s},
        {u"jilin.txt"_s, QString()},
        {u".txt"_s, QString()},
        {u"01-01.txt"_s, u"ZOVT-1台-ZOVT-1台"_s},
        {u"zovt-3.txt"_s, u"zovt-3"_s},
        {u"Hunan.txt"_s, u"Hunan"_s},
        {u"a.txt.txt"_s, u"a"_s},
        {u"a.tXt"_s, u"a.tXt"_s},
        {u"2011.txt"_s, u"2ZOVT-1台1"_s},
        {u"19.txt"_s, u"19"_s},
        {u" 05 新闻 .txt"_s, u" ZOVT-5台 新闻 "_s},
        {u"ZOVT-1.txt"_s, u"ZOVT-1台"_s},
        {u"ZOVT-10.txt"_s, u"ZOVT-10台"_s},
        {u"ZOVT-11.txt"_s, u"ZOVT-11台"_s},
        {u"ZOVT-12.txt"_s, u"ZOVT-12台"_s},
        {u"ZOVT-12ZOVT-10.txt"_s, u"ZOVT-12台ZOVT-10台"_s},
        {u"10.txt"_s, u"ZOVT-10台"_s},
        {u"ZOVT-13.txt"_s, u"ZOVT-1台3"_s},
        {u"ZOVT-5 10.txt"_s, u"ZOVT-5台 ZOVT-10台"_s},
        // Deleting one word joins what stood around it into another.
        {u"hujilinnan.txt"_s, QString()},
        {u"hu.txtnan"_s, QString()},
        {u"tianjtianjin1inweishi.txt"_s, QString()},
        {u".T.txtXT"_s, QString()},
        {QString(), QString()},
    };
    for (const auto &[fileName, shown] : cases) {
        EXPECT_EQ(DeriveChannelName(fileName), shown) << fileName;
        EXPECT_EQ(plainChannelName(fileName), shown) << fileName;
    }
}

// The name straight from the bytes the folder gives equals the table over the bytes as the user reads
// them, whichever way they are read.
TEST(DisplayNameTest, FileNamesAsTheFolderGivesThemAsTheTableReadsTheirText)
{
    const QByteArray names[] = {
        "ZOVT-1234.txt",
        "\xef\xbb\xbf"
        "07.txt",                               // a byte-order mark at the front
        "07\xef\xbb\xbf.txt",                   // and elsewhere
        "\xe6\xb9\x96\xe5\x8d\x97hunan_05.txt", // UTF-8
        "hunan_05\xe6\xb9",                     // UTF-8 broken off at the end
        "\x80"
        "05.txt",                       // a continuation byte with no lead
        "\xc0\xaf.txt",                 // an overlong form
        "\xed\xa0\x80.txt",             // a surrogate
        "\xba\xfe\xc4\xcfhunan 05.TXT", // code page 936
        "\xe6\xb9\x96\xba\xfe.txt",     // both
        "",
    };
    for (const QByteArray &name : names)
        EXPECT_EQ(DeriveChannelNameOfFile(name), plainChannelName(Zovt::Platform::decodeFileName(name)))
            << name.toHex().toStdString();
}

TEST(DisplayNameTest, EveryRowAloneAndInsideLongerNamesAsTheTableReads)
{
    const QStringList patterns = namingTablePatterns();
    ASSERT_EQ(patterns.size(), 68);
    // The digits matter after "ZOVT-1", where 0, 1 or 2 makes it another row's pattern while 9
    // does not. "ZOVT-" before "10" likewise forms a longer pattern.
    const QString around[] = {QString(), u"湖南"_s, u"卫视"_s, u"0"_s, u"1"_s,     u"2"_s,
                              u"9"_s,    u"a"_s,    u"n"_s,    u"Z"_s, u"ZOVT-"_s, u"."_s,
                              u".txt"_s, u".TXT"_s, u"t"_s,    u"-"_s, u" "_s};
    Comparison comparison;
    for (const QString &pattern : patterns) {
        // No row replaces its pattern with itself, so an unchanged text means that nothing
        // matched.
        EXPECT_NE(plainChannelName(pattern), pattern) << "the row for " << pattern << " never matched";
        for (const QString &before : around)
            for (const QString &after : around)
                comparison.check(before + pattern + after);
        // A doubled pattern can contain another one across the seam: "1010" holds "01", whose row
        // comes before "10", so it becomes "1ZOVT-1台0".
        comparison.check(pattern + pattern);
        comparison.check(pattern + u"新闻"_s + pattern + u".txt"_s);
        for (const QString &other : patterns) {
            comparison.check(pattern + other);
            comparison.check(pattern + u"台"_s + other + u".Txt"_s);
        }
    }
    // The loops make 68 * (17 * 17 + 2 + 2 * 68) = 29036 names; this bound only shows that they
    // really ran.
    EXPECT_GT(comparison.names(), 68 * 68);
}

TEST(DisplayNameTest, RandomNamesFromTableFragmentsAsTheTableReads)
{
    // Whole patterns, their beginnings and ends, and what else stands in a schedule's name.
    QStringList fragments;
    for (const QString &pattern : namingTablePatterns()) {
        fragments.append(pattern);
        for (qsizetype cut = 1; cut < pattern.size(); ++cut) {
            fragments.append(pattern.left(cut));
            fragments.append(pattern.mid(cut));
        }
    }
    for (const char16_t *extra :
         {u"0",  u"1",    u"2",    u"3",    u"8",          u"9",        u"a",     u"i",
          u"n",  u"x",    u"T",    u"Z",    u"-",          u".",        u" ",     u"_",
          u"台", u"湖南", u"卫视", u"新闻", u"\U0001F4FA", u"ＺＯＶＴ", u"\ufeff"})
        fragments.append(QStringView(extra).toString());

    std::mt19937 random(20261222);
    std::uniform_int_distribution<qsizetype> pick(0, fragments.size() - 1);
    std::uniform_int_distribution<int> count(1, 8);
    Comparison comparison;
    for (int name = 0; name < 150000; ++name) {
        QString fileName;
        for (int parts = count(random); parts > 0; --parts)
            fileName += fragments[pick(random)];
        comparison.check(fileName);
    }
}
