#include "WindowFixture.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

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
        {"a lead byte alone at the end", "end\xd6", u"end\ufffd"_s},
        {"a line of the longest length", QByteArray(4096, 'a') + "\r\nb", QString(4096, u'a') + u"\nb"_s},
        {"longer lines go on in pieces", news.repeated(2048) + "\nb\n" + QByteArray(4097, 'c'),
         u"新闻联播"_s.repeated(1024) + u'\n' + u"新闻联播"_s.repeated(1024) + u"\nb\n"_s +
             QString(4096, u'c') + u"\nc"_s},
    };
    for (int i = 0; i < int(std::size(cases)); ++i)
        writeFile(u"zovt/%1.txt"_s.arg(20 + i), cases[i].bytes);
    start();

    for (int row = 0; row < widget<TListBox>("TVList")->count(); ++row) {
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

    auto *list = widget<TListBox>("TVList");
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
    widget<TListBox>("TVList")->setCurrentRow(0);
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

    // Removed only after start(), so the row is still listed and the failure comes when it is
    // picked.
    QFile::remove(schedules() + u"/02.txt"_s);
    // With exactly two files listed, 1 - keptRow is the other row: 0 gives 1 and 1 gives 0.
    clickChannel(1 - keptRow);

    EXPECT_EQ(takeErrorReports(),
              QStringList{u"Cannot open file \"%1/02.txt\". No such file or directory."_s.arg(schedules())});
    EXPECT_EQ(pane(), u"kept"_s);
}

// Entries that only look like schedule files are refused at once; opening none of them blocks.
TEST_F(ViewerTest, OnlyRegularFilesAreOpened)
{
    writeFile(u"zovt/01.txt"_s, "kept");
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the test.
    ASSERT_EQ(mkfifo(QFile::encodeName(schedules() + u"/fifo.txt"_s).constData(), 0644), 0);
    // Reading /dev/zero never reaches an end, while /dev/null ends at once and would blank the
    // pane. Both are reached through links, so the type that counts is that of the link's target.
    ASSERT_EQ(symlink("/dev/zero", QFile::encodeName(schedules() + u"/zero.txt"_s).constData()), 0);
    ASSERT_EQ(symlink("/dev/null", QFile::encodeName(schedules() + u"/null.txt"_s).constData()), 0);
    start();
    const QStringList paths = channelPaths();
    clickChannel(int(paths.indexOf(schedules() + u"/01.txt"_s)));
    ASSERT_EQ(pane(), u"kept"_s);

    for (const QString &name : {u"fifo.txt"_s, u"zero.txt"_s, u"null.txt"_s}) {
        const QString path = schedules() + u'/' + name;
        clickChannel(int(paths.indexOf(path)));
        // Exactly one report is expected each round, so takeErrorReports() must also clear what it
        // returns.
        EXPECT_EQ(takeErrorReports(),
                  QStringList{u"Cannot open file \"%1\". Not a regular file."_s.arg(path)});
        EXPECT_EQ(pane(), u"kept"_s);
    }
}

// Re-picking an unchanged file leaves the pane alone; a changed file or typed text is replaced.
TEST_F(ViewerTest, PickingAgainReadsOnlyWhatChanged)
{
    // Long enough that the pane holds more than one paragraph.
    const QByteArray first = QByteArray("19:00 first\r\n").repeated(150);
    writeFile(u"zovt/01.txt"_s, first);
    start();
    clickChannel(0);
    ASSERT_EQ(pane(), QString::fromLatin1(first).replace(u"\r\n"_s, u"\n"_s));
    auto *pane = widget<QPlainTextEdit>("tvinfo");
    pane->verticalScrollBar()->setValue(0);
    const QTextDocument *shown = pane->document();
    // Comparing text cannot tell a skipped load from a reload of identical text; an edit to the
    // document shows in its revision.
    const int revision = shown->revision();

    clickChannel(0);
    EXPECT_EQ(shown->revision(), revision) << "an unchanged file is not put into the pane again";

    // Another file with the same text, as an update leaves it: the pane stays as it is.
    writeFile(u"zovt/01.new"_s, first);
    // On POSIX std::rename replaces an existing target, where QFile::rename would refuse. The path
    // stays the same but now leads to a different file with equal bytes.
    ASSERT_EQ(std::rename(QFile::encodeName(schedules() + u"/01.new"_s).constData(),
                          QFile::encodeName(schedules() + u"/01.txt"_s).constData()),
              0);
    clickChannel(0);
    EXPECT_EQ(shown->revision(), revision) << "the same text is not put into the pane again";

    writeFile(u"zovt/01.txt"_s, "second, longer");
    clickChannel(0);
    // The local pointer named pane hides the fixture's method, hence this->.
    EXPECT_EQ(this->pane(), u"second, longer"_s);

    QTest::keyClicks(pane, u"typed"_s);
    clickChannel(0);
    EXPECT_EQ(this->pane(), u"second, longer"_s);
}

TEST_F(ViewerTest, AFileOfHundredsOfMegabytesIsShownWhole)
{
    // 600 MiB of GBK lines; a double-byte character straddles every 64 MiB piece's edge.
    const QByteArray line = "19:00 \xd0\xc2\xce\xc5\xc1\xaa\xb2\xa5\r\n"; // 16 bytes
    const qsizetype lines = 600LL * 1024 * 1024 / line.size() + 1;
    {
        QFile file(schedules() + u"/big.txt"_s);
        // Constructing the QFile touches nothing on disk, so the folder need only exist by the
        // time of open(). The enclosing scope closes the file, flushing it before start().
        QDir().mkpath(schedules());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        const QByteArray block = line.repeated(64 * 1024);
        for (qsizetype written = 0; written < lines; written += 64 * 1024)
            ASSERT_EQ(file.write(block), block.size());
    }
    start();
    clickChannel(0);
    const QTextDocument *shown = widget<QPlainTextEdit>("tvinfo")->document();
    // Whole blocks of 65,536 lines are written, so the count rounds up: 39,321,601 lines take 601
    // blocks, or 39,387,136 lines.
    const qsizetype expectedLines = (lines + 64 * 1024 - 1) / (64 * 1024) * (64 * 1024);
    // Each line gives 11 characters: six for the time and space, four for the title, one for its
    // break. The leading 1 is the "x", the final 1 the end of the last paragraph.
    EXPECT_EQ(shown->characterCount(), 1 + expectedLines * 11 + 1);
    EXPECT_TRUE(shown->findBlockByNumber(0).text().startsWith(u"x19:00 新闻联播\u2028"_s));
    // The file ends with a line break, so the last block is empty and the last line of text sits
    // in the one before.
    EXPECT_TRUE(shown->lastBlock().previous().text().endsWith(u"\u202819:00 新闻联播"_s));
    EXPECT_TRUE(takeErrorReports().isEmpty());
}

TEST_F(ViewerTest, AOneLineFileOfHundredsOfMegabytesIsShownInPieces)
{
    // 600 MiB of "新闻联播" in GBK and no line end: 157,286,400 characters.
    const QByteArray news = "\xd0\xc2\xce\xc5\xc1\xaa\xb2\xa5";
    const qsizetype characters = 600LL * 1024 * 1024 / 2;
    {
        QFile file(schedules() + u"/one-line.txt"_s);
        QDir().mkpath(schedules());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block = news.repeated(1024 * 1024);
        for (int i = 0; i < 75; ++i)
            ASSERT_EQ(file.write(block), block.size());
    }
    start();
    clickChannel(0);
    const QTextDocument *shown = widget<QPlainTextEdit>("tvinfo")->document();
    // Each piece is a paragraph of its own: 600 MiB at two bytes a character, divided by 4096,
    // makes 76,800 blocks. As 4096 is a multiple of four, every piece starts at the beginning of
    // the phrase.
    ASSERT_EQ(shown->blockCount(), characters / 4096);
    EXPECT_EQ(shown->characterCount(), characters + characters / 4096);
    for (const QTextBlock &block : {shown->firstBlock(), shown->findBlockByNumber(20000), shown->lastBlock()})
        EXPECT_EQ(block.text(), u"新闻联播"_s.repeated(1024));
    EXPECT_TRUE(takeErrorReports().isEmpty());
}

// A file the pane cannot count in its characters is refused whole, before it is read.
TEST_F(ViewerTest, AFileAboveAGibibyteIsRefused)
{
    writeFile(u"zovt/01.txt"_s, "kept");
    writeFile(u"zovt/02.txt"_s);
    // Extends the empty file to 1,073,741,825 bytes, one more than a gibibyte, without writing
    // that much data.
    ASSERT_EQ(truncate(QFile::encodeName(schedules() + u"/02.txt"_s).constData(), (qint64(1) << 30) + 1), 0);
    start();
    const QStringList paths = channelPaths();
    clickChannel(int(paths.indexOf(schedules() + u"/01.txt"_s)));
    clickChannel(int(paths.indexOf(schedules() + u"/02.txt"_s)));
    EXPECT_EQ(takeErrorReports(),
              QStringList{u"Cannot open file \"%1/02.txt\". File too large."_s.arg(schedules())});
    EXPECT_EQ(pane(), u"kept"_s);
}
