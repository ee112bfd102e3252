#include "WindowFixture.h"

#include "ScriptedServer.h"
#include "ZipBuilder.h"
#include "widgets/TProgressBar.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTextInterface>
#include <QAccessibleValueInterface>
#include <QLineEdit>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;
using Zovt::Test::ScriptedServer;

namespace {

// A missing interface is reported here but still returned as null, because ASSERT macros work only
// in functions returning void. Qt owns the interface; callers must not delete it.
QAccessibleInterface *accessible(QObject *object)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(interface, nullptr) << object->objectName();
    return interface;
}

// Every object of the tree that a screen reader reads out and that is shown, with its place.
void collectShown(QAccessibleInterface *interface, const QRect &window, QList<QAccessibleInterface *> &shown)
{
    // Elements with other roles are not collected, but their children are still visited.
    static const QList<QAccessible::Role> readOut{
        QAccessible::Window,    QAccessible::Link,         QAccessible::Button,      QAccessible::List,
        QAccessible::ListItem,  QAccessible::EditableText, QAccessible::ProgressBar, QAccessible::StaticText,
        QAccessible::StatusBar, QAccessible::PageTab,      QAccessible::Graphic};
    // Drops the whole subtree, not just this element. Both rectangles are in screen coordinates,
    // so they can be compared directly.
    if (interface->state().invisible || !window.intersects(interface->rect()))
        return;
    if (readOut.contains(interface->role()))
        shown.append(interface);
    for (int i = 0; i < interface->childCount(); ++i)
        collectShown(interface->child(i), window, shown);
}

} // namespace

using AccessibilityTest = WindowFixture;

// What a screen reader reads of each control: names from the design's own texts, links as links.
TEST_F(AccessibilityTest, EveryControlHasTheRoleAndNameOfWhatItShows)
{
    // This one file accounts for the count of 1 in the status bar texts expected below.
    writeFile(u"zovt/01.txt"_s);
    start();

    struct Case
    {
        const char *control;
        QAccessible::Role role;
        QString name;
        // Left empty in most cases, which then checks that the control has no description.
        QString description = {};
    };
    // ProgressBar1 is expected under the same name as Label1, the caption that tells what the bar
    // measures.
    const Case cases[] = {
        {"Form1", QAccessible::Window, u"ZOVT电视节目预告系统"_s},
        {"Image1", QAccessible::Link, u"ZOVT电视节目预告系统"_s},
        {"TVList", QAccessible::List, u"电视节目目录"_s},
        {"tvinfo", QAccessible::EditableText, u"详细信息"_s, u"请点击左侧电视节目目录获取详细信息..."_s},
        {"Memo1", QAccessible::EditableText, u"更新说明"_s},
        {"Label5", QAccessible::StaticText, u"ZOVT电视节目预告系统"_s},
        {"Edit_Ver", QAccessible::EditableText, u"ZOVT电视节目预告系统"_s},
        {"Memo2", QAccessible::EditableText, u"关于我们"_s},
        {"Label8", QAccessible::Link, u"[电视指南]"_s},
        {"Label9", QAccessible::Link, u"[影视俱乐部]"_s},
        {"Label10", QAccessible::Link, u"[体育新闻]"_s},
        {"Label11", QAccessible::Link, u"[音乐盒子]"_s},
        {"Label12", QAccessible::Link, u"[天气预报]"_s},
        {"Label1", QAccessible::StaticText, u"更新进度："_s},
        {"ProgressBar1", QAccessible::ProgressBar, u"更新进度："_s},
        {"Label4", QAccessible::Link, u"ZOVT网 zovt.example"_s},
        {"ButtonDowndate", QAccessible::Button, u"更新电视节目列表"_s},
        {"Button1", QAccessible::Button, u"软件升级"_s},
        {"Button3", QAccessible::Button, u"退出"_s},
        {"SB", QAccessible::StatusBar, u"共1个频道 "_s + welcomeLine()},
        {"SBPanel", QAccessible::StaticText, u"共1个频道 "_s + welcomeLine()},
    };
    for (const Case &c : cases) {
        // Form1 is the window itself, so it is taken from m_form and not looked up as a widget.
        // The _ba literal makes this a comparison of text; two plain char pointers would be
        // compared by address.
        QObject *control = c.control == "Form1"_ba ? m_form.get() : widget<QWidget>(c.control);
        QAccessibleInterface *interface = accessible(control);
        EXPECT_EQ(interface->role(), c.role) << c.control;
        EXPECT_EQ(interface->text(QAccessible::Name), c.name) << c.control;
        EXPECT_EQ(interface->text(QAccessible::Description), c.description) << c.control;
    }

    // Nothing shown on any page is left without a name.
    auto *tabs = widget<QTabWidget>("PageControl1");
    // Each page has to be made current first: the widgets of the other pages are hidden and
    // collectShown() would skip them.
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        QList<QAccessibleInterface *> shown;
        collectShown(accessible(m_form.get()), accessible(m_form.get())->rect(), shown);
        for (QAccessibleInterface *interface : shown)
            EXPECT_FALSE(interface->text(QAccessible::Name).isEmpty())
                << "page " << page << ": role " << int(interface->role()) << " of "
                << (interface->object() ? interface->object()->objectName() : QString());
    }
}

// A link's press action opens its page as a click does; the progress bar tells its value.
TEST_F(AccessibilityTest, LinksArePressedAndTheProgressIsRead)
{
    start();
    for (const char *link : {"Image1", "Label4", "Label8"}) {
        // Emptied for each link, so that a size of 1 below proves this link opened exactly one
        // address.
        m_openedAddresses.clear();
        QAccessibleActionInterface *actions = accessible(widget<QWidget>(link))->actionInterface();
        // ASSERT and not EXPECT, as the following lines dereference the pointer.
        ASSERT_NE(actions, nullptr) << link;
        ASSERT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()}) << link;
        actions->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_EQ(m_openedAddresses.size(), 1) << link;
        EXPECT_EQ(m_openedAddresses[0],
                  widget<QWidget>(link)->property("linkAddress").toString() + u" V1.08 20100412"_s)
            << link;
    }

    // Minimum, value and maximum all differ, so mixing them up fails the test, and so would a
    // percentage, which would read 25 and not 1000.
    auto *bar = widget<TProgressBar>("ProgressBar1");
    bar->setMaximumKeepingPosition(4000);
    bar->setPosition(1000);
    QAccessibleValueInterface *value = accessible(bar)->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 1000);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 4000);
}

// A screen reader reads the pane line by line, as Orca does: the line at an offset, then the line
// at its end, and so on. Every line comes whole with its break as '\n', at any offset in it, also
// far below what the pane has laid out and across the pane's paragraphs of 64 lines.
TEST_F(AccessibilityTest, ThePaneIsReadLineByLine)
{
    QStringList many;
    for (int i = 1; i <= 150; ++i)
        many.append(u"%1:00 channel %1\n"_s.arg(i));
    many.append(u"end"_s);
    const struct
    {
        const char *what;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"a short schedule",
         "19:00 \xd0\xc2\xce\xc5\r\n19:30\r\n\r\nlast",
         {u"19:00 新闻\n"_s, u"19:30\n"_s, u"\n"_s, u"last"_s}},
        {"a schedule ending in a break", "a\nb\n", {u"a\n"_s, u"b\n"_s, QString()}},
        {"more lines than a paragraph holds", many.join(QString()).toLatin1(), many},
        {"a line cut as the pane shows it",
         QByteArray(4097, 'c') + "\r\nend",
         {QString(4096, u'c') + u'\n', u"c\n"_s, u"end"_s}},
    };
    for (int i = 0; i < int(std::size(cases)); ++i)
        writeFile(u"zovt/%1.txt"_s.arg(10 + i), cases[i].bytes);
    start();
    auto *pane = widget<QPlainTextEdit>("tvinfo");
    for (int row = 0; row < int(std::size(cases)); ++row) {
        clickChannel(row);
        const auto &c = cases[QFileInfo(channelPaths()[row]).baseName().toInt() - 10];
        SCOPED_TRACE(c.what);
        QAccessibleTextInterface *text = accessible(pane)->textInterface();
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(text->characterCount(), pane->toPlainText().size());
        EXPECT_EQ(text->text(0, text->characterCount()), c.lines.join(QString()));
        EXPECT_EQ(text->text(0, -1), c.lines.join(QString()));

        QStringList read;
        int start = -2;
        int end = -2;
        for (int offset = 0; offset < text->characterCount() && read.size() <= c.lines.size(); offset = end) {
            read.append(text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end));
            ASSERT_EQ(start, offset);
            ASSERT_GT(end, offset);
        }
        if (c.lines.last().isEmpty())
            read.append(text->textAtOffset(text->characterCount(), QAccessible::LineBoundary, &start, &end));
        EXPECT_EQ(read, c.lines);

        // Its first character, its last (the break) and the one after the break.
        int lineStart = 0;
        for (int line = 0; line < c.lines.size(); ++line) {
            const int lineEnd = lineStart + int(c.lines[line].size());
            for (const int offset : {lineStart, std::max(lineStart, lineEnd - 1)}) {
                EXPECT_EQ(text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end), c.lines[line])
                    << "line " << line << " at " << offset;
                EXPECT_EQ(std::pair(start, end), std::pair(lineStart, lineEnd)) << "line " << line;
                EXPECT_EQ(text->textAtOffset(offset, QAccessible::ParagraphBoundary, &start, &end),
                          c.lines[line]);
                EXPECT_EQ(text->textBeforeOffset(offset, QAccessible::LineBoundary, &start, &end),
                          line > 0 ? c.lines[line - 1] : QString())
                    << "line " << line << " at " << offset;
                EXPECT_EQ(text->textAfterOffset(offset, QAccessible::LineBoundary, &start, &end),
                          line + 1 < c.lines.size() && lineEnd < text->characterCount() ? c.lines[line + 1]
                                                                                        : QString())
                    << "line " << line << " at " << offset;
            }
            lineStart = lineEnd;
        }
    }
}

// A screen reader's press on the update button does what a click does at every moment of the road:
// before an update, and while the unpack timer is armed, with the network there and gone.
TEST_F(AccessibilityTest, APressOnTheUpdateButtonIsAClickAtEveryMoment)
{
    const std::string zip =
        Zovt::Test::ZipBuilder().add(Zovt::Test::ZipBuilder::dosFile("01.txt", "19:00")).bytes();
    const QByteArray archive(zip.data(), qsizetype(zip.size()));
    quint16 gonePort;
    {
        const ScriptedServer gone;
        gonePort = gone.port();
    }
    const struct
    {
        const char *what;
        std::function<void(QPushButton *)> press;
    } ways[] = {
        {"a mouse click", [](QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }},
        {"the accessible press",
         [](QPushButton *button) {
             QAccessibleActionInterface *actions = accessible(button)->actionInterface();
             ASSERT_NE(actions, nullptr);
             ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
             actions->doAction(QAccessibleActionInterface::pressAction());
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.what);
        const ScriptedServer maker;
        const ScriptedServer broadcaster({ScriptedServer::reply("HTTP/1.1 200 OK", archive),
                                          ScriptedServer::reply("HTTP/1.1 200 OK", archive)});
        start();
        widget<QLineEdit>("Edit1")->setText(broadcaster.url(u"/download/showtime.zip"_s));
        m_form->setProperty("checkAddress", maker.url(u"/?qq=zovt_InternetCheckConnection"_s));
        auto *button = widget<QPushButton>("ButtonDowndate");
        const QTimer *unpackTimer = m_form->findChild<QTimer *>(u"Timerjieyasuo"_s);

        way.press(button);
        EXPECT_TRUE(
            waitUntil([&] { return broadcaster.requests().size() == 1 && button->isEnabled(); }, 10000));
        ASSERT_TRUE(unpackTimer->isActive());

        way.press(button);
        EXPECT_TRUE(
            waitUntil([&] { return broadcaster.requests().size() == 2 && button->isEnabled(); }, 10000))
            << "not pressed while the unpack timer is armed";
        EXPECT_TRUE(unpackTimer->isActive());

        m_form->setProperty("checkAddress", u"http://127.0.0.1:%1/"_s.arg(gonePort));
        way.press(button);
        EXPECT_TRUE(waitUntil([&] { return statusLine() == u"网络未连接!"_s; }, 15000))
            << "not pressed while the unpack timer is armed and the network is gone";
        EXPECT_FALSE(QFile::exists(folder() + u"/zovt.zip"_s));
        EXPECT_EQ(broadcaster.requests().size(), 2);
        EXPECT_TRUE(takeErrorReports().isEmpty());
        m_form.reset();
    }
}
