#include "WindowFixture.h"

#include "function_module.h"
#include "widgets/ListBoxItems.h"
#include "widgets/TListBox.h"

#include <QSet>
#include <QSignalSpy>
#include <QSplitter>

#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;

using ChannelListTest = WindowFixture;

namespace {
// For comparisons where the order within a folder is left open. A set hides duplicates, so a count
// has to be checked separately.
QSet<QString> asSet(const QStringList &list)
{
    return {list.begin(), list.end()};
}
} // namespace

// A list of paths keeps their folder once; every entry comes back whole, also one from elsewhere,
// after which the entries keep the folder each.
TEST(ListBoxItemsTest, EntriesComeBackWholeWithOrWithoutTheCommonStart)
{
    ListBoxItems items;
    const auto latin1 = [](QByteArrayView bytes) { return QString::fromLatin1(bytes); };
    const QList<QByteArray> entries{"/home/u/zovt/a.txt", "/home/u/zovt/sub/b.txt", "/home/u/zovt",
                                    "/elsewhere/c.txt",   "/home/u/zovt/d.txt",     ""};
    for (const qsizetype added : {qsizetype(3), entries.size()}) {
        items.clear("/home/u/zovt");
        for (qsizetype i = 0; i < added; ++i)
            items.add(entries[i], latin1);
        items.publish();
        ASSERT_EQ(items.count(), added);
        for (int row = 0; row < items.count(); ++row) {
            EXPECT_EQ(items.bytes(row), entries[row]) << row;
            EXPECT_EQ(items.text(row), QString::fromLatin1(entries[row])) << row;
            EXPECT_EQ(items.data(items.index(row), Qt::UserRole).toByteArray(), entries[row]) << row;
        }
    }
}

// The dot is not needed: "abctxt" and "txt" are listed, while "xt" is too short. Of the spellings,
// txt, TXT and Txt count, but a.tXt is expected to be left out. The folder notes.txt is no entry
// itself, though the file in it is.
TEST_F(ChannelListTest, ListsScheduleFilesByTheirLastThreeLettersRootFirst)
{
    for (const char *name : {"zovt/05.txt", "zovt/abctxt", "zovt/a.tXt", "zovt/.txt", "zovt/txt", "zovt/xt",
                             "zovt/.hidden.TXT", "zovt/hunan湖南卫视.Txt", "zovt/readme.md",
                             "zovt/notes.txt/inner.txt", "zovt/sub/deeper/ZOVT-3.txt", "zovt/sub/15.txt"})
        writeFile(QString::fromUtf8(name));
    // Links: one to a file is listed like a file; one to a folder, here an ancestor, is not walked.
    ASSERT_EQ(symlink("05.txt", QFile::encodeName(schedules() + u"/linked.txt"_s).constData()), 0);
    // Following this link would list 05.txt again as sub/up/05.txt, then once more one round
    // deeper, and so on.
    ASSERT_EQ(symlink("..", QFile::encodeName(schedules() + u"/sub/up"_s).constData()), 0);

    start();

    const QString root = schedules() + u'/';
    const QStringList paths = channelPaths();
    const QStringList names = channelNames();
    // The loop below uses one index for both lists, so unequal sizes must end the test here.
    ASSERT_EQ(paths.size(), names.size());
    EXPECT_EQ(asSet(paths),
              (QSet<QString>{root + u"05.txt"_s, root + u"abctxt"_s, root + u".txt"_s, root + u"txt"_s,
                             root + u".hidden.TXT"_s, root + u"hunan湖南卫视.Txt"_s, root + u"linked.txt"_s,
                             root + u"notes.txt/inner.txt"_s, root + u"sub/15.txt"_s,
                             root + u"sub/deeper/ZOVT-3.txt"_s}));
    for (int i = 0; i < paths.size(); ++i)
        EXPECT_EQ(names[i], DeriveChannelName(QFileInfo(paths[i]).fileName())) << paths[i];

    // Breadth first: every file of a folder comes before any file of a folder below it.
    const auto depth = [&](const QString &path) { return path.mid(root.size()).count(u'/'); };
    // Depth counts the slashes below the root: 0 for 05.txt, 1 for sub/15.txt, 2 for
    // sub/deeper/ZOVT-3.txt. Files of equal depth may come in any order.
    for (int i = 1; i < paths.size(); ++i)
        EXPECT_LE(depth(paths[i - 1]), depth(paths[i])) << paths[i - 1] << " before " << paths[i];

    // The ten also rules out a doubled entry, which the set comparison above would not notice.
    EXPECT_EQ(statusLine(), u"共10个频道 "_s + welcomeLine());
}

TEST_F(ChannelListTest, RescanListsExactlyTheFilesNowPresent)
{
    writeFile(u"zovt/01.txt"_s);
    writeFile(u"zovt/02.txt"_s);
    start();
    ASSERT_EQ(asSet(channelNames()), (QSet<QString>{u"ZOVT-1台"_s, u"ZOVT-2台"_s}));

    QFile::remove(schedules() + u"/01.txt"_s);
    writeFile(u"zovt/more/jilin.txt"_s);
    rescan();

    // Exact lists work here because each folder now holds a single file, so breadth first allows
    // just one order.
    EXPECT_EQ(channelPaths(), (QStringList{schedules() + u"/02.txt"_s, schedules() + u"/more/jilin.txt"_s}));
    // jilin.txt gets an empty name but keeps its row, so names and paths stay in step.
    EXPECT_EQ(channelNames(), (QStringList{u"ZOVT-2台"_s, QString()}));
    EXPECT_EQ(statusLine(), u"共2个频道 "_s + welcomeLine());
}

class ChannelPickTest : public WindowFixture
{
protected:
    // Five channels whose schedules say their own row.
    void SetUp() override
    {
        WindowFixture::SetUp();
        // Each file contains its own number: mid(7, 2) of "zovt/a/01.txt" is "01", which is also
        // its base name. That is why scheduleOf() can tell what the pane should show for a row.
        for (const char *name :
             {"zovt/a/01.txt", "zovt/b/02.txt", "zovt/c/03.txt", "zovt/d/04.txt", "zovt/e/05.txt"})
            writeFile(QString::fromLatin1(name), QByteArray(name).mid(7, 2));
        start();
        m_list = widget<TListBox>("TVList");
        // Made after start(), when the list exists, so nothing emitted during start-up is counted.
        m_picks = std::make_unique<QSignalSpy>(m_list, &TListBox::picked);
    }

    QPoint entry(int row) const { return m_list->visualItemRect(row).center(); }
    QPoint belowTheEntries() const { return {10, m_list->viewport()->height() - 2}; }
    QString scheduleOf(int row) const { return QFileInfo(channelPaths()[row]).baseName(); }

    void drag(QPoint from, QPoint to)
    {
        QWidget *viewport = m_list->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        // The stop halfway makes the pointer pass over what lies between, as a real drag does.
        QTest::mouseMove(viewport, (from + to) / 2);
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    }

    TListBox *m_list = nullptr;
    std::unique_ptr<QSignalSpy> m_picks;
};

TEST_F(ChannelPickTest, ADragPicksTheEntryItEndsOnOnce)
{
    // Halfway lies entry 1, so a single pick shows that neither the press nor the entry passed on
    // the way counted.
    drag(entry(0), entry(2));
    EXPECT_EQ(m_list->currentRow(), 2);
    EXPECT_EQ(pane(), scheduleOf(2));
    EXPECT_EQ(m_picks->count(), 1);
}

TEST_F(ChannelPickTest, EveryClickPicksOnceAlsoOnTheSelectedEntryButNotBesideTheEntries)
{
    clickChannel(1);
    EXPECT_EQ(m_picks->count(), 1);
    // Changes the pane's text, since otherwise a second click that reloaded nothing would look the
    // same.
    QTest::keyClicks(widget<QPlainTextEdit>("tvinfo"), u"typed"_s);
    clickChannel(1);
    EXPECT_EQ(m_picks->count(), 2);
    EXPECT_EQ(pane(), scheduleOf(1)) << "a click on the selected entry reloads it";

    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, belowTheEntries());
    EXPECT_EQ(m_picks->count(), 2);
    EXPECT_EQ(m_list->currentRow(), 1);
}

TEST_F(ChannelPickTest, EveryKeyThatMovesTheSelectionPicks)
{
    struct Case
    {
        Qt::Key key;
        int row; // where the selection is afterwards
    };
    clickChannel(1);
    // The steps build on each other, each starting from the row the last one left. The page keys
    // reach the ends because all five entries fit on one page.
    for (const Case &step : {Case{Qt::Key_Down, 2}, Case{Qt::Key_Up, 1}, Case{Qt::Key_End, 4},
                             Case{Qt::Key_Home, 0}, Case{Qt::Key_PageDown, 4}, Case{Qt::Key_PageUp, 0}}) {
        const qsizetype before = m_picks->count();
        QTest::keyClick(m_list, step.key);
        EXPECT_EQ(m_list->currentRow(), step.row) << step.key;
        EXPECT_EQ(pane(), scheduleOf(step.row)) << step.key;
        EXPECT_EQ(m_picks->count(), before + 1) << step.key;
    }
    // The list is at row 0 again, so Up has nowhere to go. The 7 are the first click and the six
    // keys.
    QTest::keyClick(m_list, Qt::Key_Up);
    EXPECT_EQ(m_picks->count(), 7) << "a key that moves nothing picks nothing";
}

// A lower-case z finds names that begin with a capital, such as ZOVT-1台. The search starts after
// the current entry, so it reaches row 1 and does not stay on row 0.
TEST_F(ChannelPickTest, TypingAFirstLetterPicksTheNextEntryWithIt)
{
    clickChannel(0);
    QTest::keyClicks(m_list, u"z"_s);
    EXPECT_EQ(m_list->currentRow(), 1);
    EXPECT_EQ(pane(), scheduleOf(1));
    EXPECT_EQ(m_picks->count(), 2);
}

TEST_F(ChannelPickTest, TheSplitterSnapsTheListShutBelowThirtyPixelsAndOpensItAgain)
{
    auto *splitter = widget<QSplitter>("Splitter1");
    QSplitterHandle *handle = splitter->handle(1);
    const int middle = handle->height() / 2;
    // Drags the handle so that the list would be the given width.
    const auto dragTo = [&](int width) {
        // The handle is held one pixel from its left edge. A list of the given width ends where
        // the handle begins, hence width + 1 as the target.
        const QPoint grab(1, middle);
        QTest::mousePress(handle, Qt::LeftButton, {}, grab);
        const QPoint to = handle->mapFromGlobal(splitter->mapToGlobal(QPoint(width + 1, middle)));
        QTest::mouseMove(handle, to);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
        // Counts just the part inside the splitter, because a collapsed widget can keep its size
        // and be moved out of view.
        const int shown = splitter->rect().intersected(m_list->geometry()).width();
        EXPECT_EQ(shown, splitter->sizes().value(0));
        return shown;
    };
    // The order matters: 30 is the narrowest width that stays open, 29 shuts the list, 12 and 20
    // then start from the shut state, and 100 opens it again.
    EXPECT_EQ(dragTo(60), 60);
    EXPECT_EQ(dragTo(30), 30);
    EXPECT_EQ(dragTo(29), 0);
    EXPECT_EQ(dragTo(12), 0);
    EXPECT_EQ(dragTo(20), 0) << "dragged out, but not past thirty pixels";
    EXPECT_EQ(dragTo(100), 100);
    // After reopening, both sides and the handle must fill the splitter without gap or overlap.
    EXPECT_EQ(splitter->sizes().value(0) + splitter->sizes().value(1) + splitter->handleWidth(),
              splitter->width());
}
