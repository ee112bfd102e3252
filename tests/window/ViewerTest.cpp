#include "WindowFixture.h"

#include <QApplication>

using namespace Qt::StringLiterals;

using ViewerTest = WindowFixture;

TEST_F(ViewerTest, ShowsTheFileDecodedFromCodePage936WithEveryLineEndOneBreak)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
        QString shown;
    };
    // "新闻联播" and "天气预报" in GBK.
    const QByteArray news = "\xd0\xc2\xce\xc5\xc1\xaa\xb2\xa5";
    const QByteArray weather = "\xcc\xec\xc6\xf8\xd4\xa4\xb1\xa8";
    const Case cases[] = {
        {"CR LF", "19:00 " + news + "\r\n19:30 " + weather + "\r\n", u"19:00 新闻联播\n19:30 天气预报\n"_s},
        {"lone LF and lone CR", "a\nb\rc", u"a\nb\nc"_s},
        {"LF CR makes two", "a\n\rb", u"a\n\nb"_s},
        {"cut at NUL", "before" + QByteArray(1, '\0') + "after", u"before"_s},
        {"zero bytes", QByteArray(), QString()},
    };
    for (int i = 0; i < int(std::size(cases)); ++i)
        writeFile(u"zovt/%1.txt"_s.arg(20 + i), cases[i].bytes);
    start();

    for (int row = 0; row < widget<QListWidget>("TVList")->count(); ++row) {
        clickChannel(row);
        const int which = QFileInfo(channelPaths()[row]).baseName().toInt() - 20;
        EXPECT_EQ(pane(), cases[which].shown) << cases[which].what;
    }
}

TEST_F(ViewerTest, KeyboardPicksAndAPickReplacesWhatWasTyped)
{
    writeFile(u"zovt/a/01.txt"_s, "first");
    writeFile(u"zovt/b/02.txt"_s, "second");
    start();
    const QStringList paths = channelPaths();
    const auto shownFor = [&](int row) {
        return paths[row].endsWith(u"01.txt"_s) ? u"first"_s : u"second"_s;
    };

    clickChannel(0);
    EXPECT_EQ(pane(), shownFor(0));

    auto *list = widget<QListWidget>("TVList");
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(pane(), shownFor(1));

    QTest::keyClicks(widget<QPlainTextEdit>("tvinfo"), u"typed"_s);
    ASSERT_NE(pane(), shownFor(1));
    clickChannel(1);
    EXPECT_EQ(pane(), shownFor(1));
}

TEST_F(ViewerTest, ProgramsOwnSelectionLoadsNothing)
{
    writeFile(u"zovt/01.txt"_s, "text");
    start();
    widget<QListWidget>("TVList")->setCurrentRow(0);
    rescan();
    EXPECT_EQ(pane(), u"请点击左侧电视节目目录获取详细信息..."_s);
}

TEST_F(ViewerTest, FileThatCannotBeOpenedIsReportedAndThePaneKept)
{
    writeFile(u"zovt/01.txt"_s, "kept");
    writeFile(u"zovt/02.txt"_s, "gone");
    start();
    const int keptRow = channelPaths().indexOf(schedules() + u"/01.txt"_s);
    clickChannel(keptRow);
    ASSERT_EQ(pane(), u"kept"_s);

    QFile::remove(schedules() + u"/02.txt"_s);
    clickChannel(1 - keptRow);

    EXPECT_EQ(takeErrorReports(),
              QStringList{u"Cannot open file \"%1/02.txt\". No such file or directory."_s.arg(schedules())});
    EXPECT_EQ(pane(), u"kept"_s);
}
