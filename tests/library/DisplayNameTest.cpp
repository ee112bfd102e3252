#include "function_module.h"

#include "../window/TestApplication.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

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
        {QString(), QString()},
    };
    for (const auto &[fileName, shown] : cases)
        EXPECT_EQ(DeriveChannelName(fileName), shown) << fileName.toStdString();
}
