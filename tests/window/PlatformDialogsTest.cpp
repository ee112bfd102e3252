#include "platform/MessageErrorBox.h"
#include "platform/QtTranslations.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using Zovt::Platform::MessageErrorBox;

namespace {

// The box as it opens, laid out and measured on the screen's own terms.
QSize shownSize(const QString &text)
{
    std::unique_ptr<QMessageBox> box = MessageErrorBox::makeBox(u"ZOVT电视节目预告系统"_s, text, nullptr);
    box->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    const QSize size = box->frameGeometry().size().expandedTo(box->size());
    box->hide();
    return size;
}

QString repeated(const QString &line, int times)
{
    QStringList lines;
    for (int i = 0; i < times; ++i)
        lines.append(line.arg(i));
    return lines.join(u'\n');
}

} // namespace

// The worst reports there are: a full disk under an archive of thousands of members with the longest
// names, a status line or path of thousands of characters, a thousand lines.
TEST(PlatformDialogsTest, EveryErrorBoxFitsTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_EQ(screen.size(), QSize(1024, 768));
    const QString longName = QString(200, u'名') + u"..."_s;
    const QString blanks = QStringList(2000, u"word"_s).join(u' ');
    const std::pair<const char *, QString> cases[] = {
        {"a full disk under thousands of members",
         u"Could not extract 5201 of 5202 files from zovt.zip.\n"_s +
             repeated(longName + u": cannot write it: No space left on device"_s, 5) +
             u"\n... and 5196 more\n已解压的文件已删除,原有节目数据保持不变!"_s},
        {"a status line of 16 KiB", u"HTTP/1.1 404 "_s + QString(16 * 1024, u'x')},
        {"a path of 4 KiB with blanks", u"Cannot open file \""_s + blanks + u"\". Permission denied"_s},
        {"a thousand lines",
         repeated(u"line %1 of a report that goes on and on, and then on some more"_s, 1000)},
        {"a thousand empty lines", QString(1000, u'\n')},
    };
    for (const auto &[what, text] : cases) {
        SCOPED_TRACE(what);
        const QSize size = shownSize(text);
        std::printf("%s: %d x %d\n", what, size.width(), size.height());
        EXPECT_LE(size.height(), screen.height() * 8 / 10);
        EXPECT_LE(size.width(), screen.width() * 8 / 10);
    }
}

TEST(PlatformDialogsTest, AShortReportIsShownWhole)
{
    const QString text = u"Cannot open file \"/home/user/zovt/01.txt\". Permission denied."_s;
    EXPECT_EQ(Zovt::Platform::boxText(text), text);
    const QString report =
        u"Could not extract 2 of 3 files from zovt.zip.\na: it is encrypted\nb: it is encrypted"_s;
    EXPECT_EQ(Zovt::Platform::boxText(report), report);
}

// Qt's own buttons and menus speak the window's language; the report's text stays as it is.
TEST(PlatformDialogsTest, QtsOwnButtonsAndMenusAreChinese)
{
    ASSERT_TRUE(Zovt::Platform::installQtTranslations()) << "Qt's Chinese translations are missing";
    const QString text = u"Socket Error # 111\nConnection refused."_s;
    std::unique_ptr<QMessageBox> box = MessageErrorBox::makeBox(u"ZOVT电视节目预告系统"_s, text, nullptr);
    EXPECT_EQ(box->text(), text);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().first()->text(), u"确定"_s);

    QPlainTextEdit pane;
    pane.setPlainText(u"19:00 新闻联播"_s);
    QLineEdit edit(u"x"_s);
    for (const std::unique_ptr<QMenu> &menu : {std::unique_ptr<QMenu>(pane.createStandardContextMenu()),
                                               std::unique_ptr<QMenu>(edit.createStandardContextMenu())}) {
        QStringList texts;
        for (const QAction *action : menu->actions())
            if (!action->isSeparator())
                texts.append(action->text().section(u'\t', 0, 0).section(u'(', 0, 0).remove(u'&'));
        EXPECT_TRUE(texts.contains(u"复制"_s)) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(u"粘贴"_s)) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(u"全选"_s)) << texts.join(u'|').toStdString();
    }
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Measured on the screen the boxes must fit: 1024 x 768.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZOVT_SCREEN_CONFIG);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
