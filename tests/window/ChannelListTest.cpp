#include "WindowFixture.h"

#include "function_module.h"

#include <QSet>

#include <unistd.h>

using namespace Qt::StringLiterals;

using ChannelListTest = WindowFixture;

namespace {
QSet<QString> asSet(const QStringList &list)
{
    return {list.begin(), list.end()};
}
} // namespace

TEST_F(ChannelListTest, ListsScheduleFilesByTheirLastThreeLettersRootFirst)
{
    for (const char *name : {"zovt/05.txt", "zovt/abctxt", "zovt/a.tXt", "zovt/.txt", "zovt/txt", "zovt/xt",
                             "zovt/.hidden.TXT", "zovt/hunan湖南卫视.Txt", "zovt/readme.md",
                             "zovt/notes.txt/inner.txt", "zovt/sub/deeper/ZOVT-3.txt", "zovt/sub/15.txt"})
        writeFile(QString::fromUtf8(name));
    // Links: one to a file is listed like a file; one to a folder, here an ancestor, is not walked.
    ASSERT_EQ(symlink("05.txt", QFile::encodeName(schedules() + u"/linked.txt"_s).constData()), 0);
    ASSERT_EQ(symlink("..", QFile::encodeName(schedules() + u"/sub/up"_s).constData()), 0);

    start();

    const QString root = schedules() + u'/';
    const QStringList paths = channelPaths();
    const QStringList names = channelNames();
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
    for (int i = 1; i < paths.size(); ++i)
        EXPECT_LE(depth(paths[i - 1]), depth(paths[i])) << paths[i - 1] << " before " << paths[i];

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

    EXPECT_EQ(channelPaths(), (QStringList{schedules() + u"/02.txt"_s, schedules() + u"/more/jilin.txt"_s}));
    EXPECT_EQ(channelNames(), (QStringList{u"ZOVT-2台"_s, QString()}));
    EXPECT_EQ(statusLine(), u"共2个频道 "_s + welcomeLine());
}
