#include "function_module.h"
#include "platform/CodePage.h"
#include "platform/files/OpenPath.h"
#include "scan/ScanAhead.h"

#include "PlainChannelName.h"
#include "TreeFixture.h"

#include "../window/WindowFixture.h"

#include "../window/TestApplication.h"

#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <climits>
#include <random>
#include <utility>

#include <sys/mount.h>

using namespace Qt::StringLiterals;
using Zovt::Platform::decodeFileName;
using Zovt::Platform::openPath;

namespace {

struct Found
{
    QByteArray path;
    QString name;
};

QList<Found> scan(const QByteArray &root)
{
    QList<Found> found;
    ScanChannelFolder(QFile::decodeName(root), [&](QByteArrayView path, QByteArrayView fileName) {
        EXPECT_TRUE(path.endsWith(fileName) && path.chopped(fileName.size()).endsWith('/'))
            << path.toByteArray().constData();
        found.append({path.toByteArray(), DeriveChannelNameOfFile(fileName)});
    });
    return found;
}

// Gives up to 64 bytes of the file, enough for the contents written here. A failed open comes back
// as text, so a comparison shows the reason; a failed read gives -1, which becomes an empty
// result.
QByteArray readAll(const QByteArray &path)
{
    const auto fd = openPath(path, O_RDONLY);
    if (!fd)
        return "cannot open: " + fd.error().message.toUtf8();
    QByteArray bytes(64, '\0');
    const ssize_t got = read(fd.value(), bytes.data(), size_t(bytes.size()));
    close(fd.value());
    bytes.resize(std::max<ssize_t>(got, 0));
    return bytes;
}

} // namespace

using ChannelScanTest = TreeFixture;

TEST_F(ChannelScanTest, NamesInCodePage936AreListedInChineseAndOpenedByTheirBytes)
{
    struct Case
    {
        QByteArray name; // as the folder holds it
        QString shown;
    };
    // The byte-order mark has a literal of its own because a hex escape takes in every hex digit
    // after it: "\xbf07" would be read as one number.
    const Case cases[] = {
        {"\xcc\xec\xbd\xf2.txt", u"天津"_s},                          // 天津 in code page 936
        {"hunan\xba\xfe\xc4\xcf\xce\xc0\xca\xd3.TXT", u"湖南卫视"_s}, // hunan湖南卫视
        {"\xe5\xa4\xa9\xe6\xb4\xa5 05.txt", u"天津 ZOVT-5台"_s},      // UTF-8
        {QByteArray("\xef\xbb\xbf") + "07.txt", u"ZOVT-7台"_s},       // a byte-order mark, not shown
        {"\xd6\xd0\xce\xc4/\xd0\xc2\xce\xc5.Txt", u"新闻"_s},         // 中文/新闻, both 936
        {"bad\x81.txt", u"bad\ufffd"_s},                              // a lead byte without its second byte
    };
    for (const Case &c : cases)
        makeFile("zovt/" + c.name, "content of " + c.name);

    const QList<Found> found = scan(root() + "/zovt");

    // Equal counts, together with finding each case below, mean that nothing else was reported.
    ASSERT_EQ(found.size(), qsizetype(std::size(cases)));
    for (const Case &c : cases) {
        const QByteArray path = root() + "/zovt/" + c.name;
        const auto it =
            std::find_if(found.begin(), found.end(), [&](const Found &f) { return f.path == path; });
        ASSERT_NE(it, found.end()) << decodeFileName(c.name);
        EXPECT_EQ(it->name, c.shown) << decodeFileName(c.name);
        // Without a slash lastIndexOf gives -1, so mid(0) is the whole name. The folder has no
        // part in the name shown.
        const QByteArray fileName = c.name.mid(c.name.lastIndexOf('/') + 1);
        EXPECT_EQ(it->name, DeriveChannelName(decodeFileName(fileName)));
        EXPECT_EQ(readAll(it->path), "content of " + c.name);
    }
    // Each part of a path is decoded by itself: here the folder is in code page 936 and the file
    // in UTF-8. In the next line a lone lead byte stands before the slash and must not swallow it.
    EXPECT_EQ(decodeFileName("/zovt/\xd6\xd0\xce\xc4/\xe5\xa4\xa9.txt"), u"/zovt/中文/天.txt"_s);
    EXPECT_EQ(decodeFileName("\xcc\xec\xcc/\xcc"), u"天\ufffd/\ufffd"_s);
}

TEST_F(ChannelScanTest, FindsAFileBelowMorePathThanTheSystemTakesAtOnce)
{
    makeFile("zovt/01.txt");
    const QByteArray deep = makeChain("zovt", 3000, "05.txt");
    // Makes sure the test tests something: a path longer than PATH_MAX cannot be handed to open in
    // one piece.
    ASSERT_GT(deep.size(), PATH_MAX);
    // Beside the chain, a link back up to a folder already walked.
    ASSERT_EQ(symlink("..", (root() + "/zovt/d/up").constData()), 0);

    const QList<Found> found = scan(root() + "/zovt");

    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].path, root() + "/zovt/01.txt");
    EXPECT_EQ(found[1].path, root() + '/' + deep);
    EXPECT_EQ(found[1].name, u"ZOVT-5台"_s);
    // Empty means that the file was opened, as a failed open would have returned its message.
    EXPECT_EQ(readAll(found[1].path), QByteArray());
}

TEST_F(ChannelScanTest, LinkedFoldersAreWalkedEachFolderOnceSoLoopsEnd)
{
    makeFile("00.txt"); // above the schedule folder
    makeFile("real/01.txt");
    makeFile("real/sub/02.txt");
    makeFile("elsewhere/03.txt");
    makeFile("real/p/04.txt");
    // No file is put into this folder, so it has to be made before a link can be placed in it.
    mkdir((root() + "/real/r").constData(), 0755);
    // The first of each pair is what the link holds, and it is resolved from the folder the link
    // lies in: "../.." in real/sub is the folder above real.
    const std::pair<const char *, const char *> links[] = {
        {"real", "zovt"},                      // the root itself reached through a link
        {"../elsewhere", "real/linked"},       // a folder beside it: walked
        {"../../elsewhere", "real/sub/again"}, // the same folder again: not walked twice
        {"..", "real/sub/up"},                 // the root: not walked again
        {"../..", "real/sub/top"},             // above the root: walked once
        {"../r", "real/p/toR"},                // two folders linked to each other
        {"../p", "real/r/toP"},
        {"loop-b", "real/loop-a"}, // links that lead to each other, no folder
        {"loop-a", "real/loop-b"},
    };
    for (const auto &[target, name] : links)
        ASSERT_EQ(symlink(target, (root() + '/' + name).constData()), 0) << name;

    QByteArrayList paths;
    // The root is given with a slash at its end, yet the paths must not contain a double one;
    // "zovt//01.txt" would fail the comparison below.
    for (const Found &found : scan(root() + "/zovt/"))
        paths.append(found.path.mid(root().size() + 1));

    // Breadth first, so each folder under its shortest path; the root's file before all others.
    ASSERT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.front(), "zovt/01.txt");
    // Folders list their entries in no fixed order, so past the first file the order is not
    // compared.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (QByteArrayList{"zovt/01.txt", "zovt/linked/03.txt", "zovt/p/04.txt", "zovt/sub/02.txt",
                                     "zovt/sub/top/00.txt"}));
}

// The scan begun on a thread of its own hands over exactly what a scan at that moment finds:
// every path as bytes, with its name, in the folder's order.
TEST_F(ChannelScanTest, AScanAheadHandsOverWhatTheScanFinds)
{
    const QByteArray names[] = {"01.txt",
                                "\xcc\xec\xbd\xf2.TXT",
                                "bad\x81.Txt",
                                "sub/02.txt",
                                "sub/deeper/\xd0\xc2\xce\xc5.txt",
                                "sub/ignored.doc",
                                "other/03.txt"};
    for (const QByteArray &name : names)
        makeFile("zovt/" + name);
    for (int i = 0; i < 300; ++i)
        makeFile("zovt/many/" + QByteArray::number(i) + ".txt");
    using Entries = QList<std::pair<QByteArray, QByteArray>>;
    const auto collect = [](Entries &into) {
        return [&into](QByteArrayView path, QByteArrayView fileName) {
            into.append({path.toByteArray(), fileName.toByteArray()});
        };
    };
    const QString folder = QFile::decodeName(root() + "/zovt");
    Entries direct;
    ScanChannelFolder(folder, collect(direct));
    ASSERT_EQ(direct.size(), 306);

    Entries handedOver;
    ScanAhead ahead(folder);
    EXPECT_EQ(ahead.root(), folder);
    ahead.deliver(collect(handedOver));
    EXPECT_EQ(handedOver, direct);
}

// Folders on two file systems may share an inode number (the first folder of every fresh tmpfs
// has the same one): a folder is the same only on the same device.
TEST_F(ChannelScanTest, LinkedFoldersOnOtherFileSystemsAreWalkedThoughTheirInodesMatch)
{
    QByteArrayList mounts;
    const auto unmount = qScopeGuard([&] {
        for (const QByteArray &mountPoint : mounts)
            umount2(mountPoint.constData(), MNT_DETACH);
    });
    for (const char *name : {"one", "two"}) {
        const QByteArray mountPoint = root() + '/' + name;
        ASSERT_EQ(mkdir(mountPoint.constData(), 0755), 0);
        if (mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        mounts.append(mountPoint);
        makeFile(QByteArray(name) + "/set/" + name + ".txt");
    }
    makeFile("zovt/00.txt");
    ASSERT_EQ(symlink("../one/set", (root() + "/zovt/first").constData()), 0);
    ASSERT_EQ(symlink("../two/set", (root() + "/zovt/second").constData()), 0);
    struct stat one, two;
    ASSERT_EQ(stat((root() + "/one/set").constData(), &one), 0);
    ASSERT_EQ(stat((root() + "/two/set").constData(), &two), 0);
    if (one.st_ino != two.st_ino)
        GTEST_SKIP() << "the two file systems gave their folders different inode numbers";

    QByteArrayList paths;
    for (const Found &found : scan(root() + "/zovt/"))
        paths.append(found.path.mid(root().size() + 1));
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (QByteArrayList{"zovt/00.txt", "zovt/first/one.txt", "zovt/second/two.txt"}));
}

using ChannelListBytesTest = WindowFixture;

TEST_F(ChannelListBytesTest, WindowListsNamesFromOldDisksAndShowsTheirFiles)
{
    const QByteArray folder = QFile::encodeName(schedules());
    QDir().mkpath(schedules());
    const std::pair<QByteArray, QByteArray> files[] = {
        {folder + "/\xcc\xec\xbd\xf2.txt", "tianjin"},       // 天津.txt in code page 936
        {folder + "/\xe5\xa4\xa9\xe6\xb4\xa5.txt", "utf-8"}, // 天津.txt in UTF-8
    };
    for (const auto &[path, content] : files) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
        ::close(fd);
    }
    start();

    EXPECT_EQ(channelNames(), (QStringList{u"天津"_s, u"天津"_s}));
    EXPECT_EQ(channelPaths(), (QStringList{schedules() + u"/天津.txt"_s, schedules() + u"/天津.txt"_s}));
    const auto *paths = widget<TListBox>("TVFilepathList");
    for (int row = 0; row < 2; ++row) {
        const QByteArray bytes = paths->items().bytes(row);
        const auto file = std::find_if(std::begin(files), std::end(files),
                                       [&](const auto &entry) { return entry.first == bytes; });
        ASSERT_NE(file, std::end(files)) << bytes.toStdString();
        clickChannel(row);
        EXPECT_EQ(pane(), QString::fromLatin1(file->second));
    }
}

// The lists against a plain reading of the rule: every folder read in the order the system gives
// its entries, breadth first, each file ending in txt, TXT or Txt listed with its name as the
// table reads it, and both lists in step.
TEST_F(ChannelListBytesTest, ListsHoldWhatAPlainWalkAndTheTableGive)
{
    const QStringList fragments{u"ZOVT-1"_s, u"ZOVT-12"_s,   u"07"_s,    u"18"_s,   u"2011"_s,
                                u"hunan"_s,  u"shanxitai"_s, u"jilin"_s, u"卫视"_s, u"新闻"_s,
                                u"-"_s,      u" "_s,         u"x"_s};
    const QStringList endings{u".txt"_s, u".TXT"_s, u".Txt"_s, u"txt"_s, u".tXt"_s, u".doc"_s, u""_s};
    std::mt19937 random(20270103);
    const auto pick = [&](const QStringList &from) {
        return from[std::uniform_int_distribution<qsizetype>(0, from.size() - 1)(random)];
    };
    for (const QString &folder : {u""_s, u"a/"_s, u"b/"_s, u"a/c.txt/"_s, u"b/d/e/"_s}) {
        for (int file = 0; file < 300; ++file) {
            QString name = QString::number(file) + u'_';
            for (int part = std::uniform_int_distribution<int>(0, 3)(random); part > 0; --part)
                name += pick(fragments);
            writeFile(u"zovt/"_s + folder + name + pick(endings));
        }
    }
    start();

    QStringList paths;
    QStringList names;
    for (QStringList queue{schedules()}; !queue.isEmpty();) {
        const QString folder = queue.takeFirst();
        for (QDirIterator entries(folder,
                                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
             entries.hasNext();) {
            const QFileInfo entry = entries.nextFileInfo();
            if (entry.isDir())
                queue.append(entry.filePath());
            else if (QStringList{u"txt"_s, u"TXT"_s, u"Txt"_s}.contains(entry.fileName().right(3))) {
                paths.append(entry.filePath());
                names.append(Zovt::Test::plainChannelName(entry.fileName()));
            }
        }
    }
    ASSERT_GT(paths.size(), 800);
    EXPECT_EQ(channelPaths(), paths);
    EXPECT_EQ(channelNames(), names);
    EXPECT_EQ(statusLine(), u"共%1个频道 "_s.arg(paths.size()) + welcomeLine());
}
