#include "WindowFixture.h"

#include "widgets/TMemo.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

using namespace Qt::StringLiterals;

using StartupTest = WindowFixture;

TEST_F(StartupTest, WindowHasTheDesignsComponentsTextsAndSettings)
{
    TForm1 &form = start();
    EXPECT_EQ(form.objectName(), QStringLiteral("Form1"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("ZOVT电视节目预告系统"));
    EXPECT_EQ(form.size(), QSize(495, 516));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the window must not be resizable";
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);

    for (const char *name :
         {"IdHTTP1",       "Edit1",          "Edit2",     "Button3", "SB",        "delalltxt",
          "Timerjieyasuo", "PageControl1",   "TabSheet1", "TVList",  "tvinfo",    "chushihua",
          "Splitter1",     "TVFilepathList", "Image1",    "Label4",  "Button1",   "ButtonDowndate",
          "ProgressBar1",  "Label1",         "TabSheet2", "Memo1",   "TabSheet3", "GroupBox1",
          "Label5",        "Edit_Ver",       "Memo2",     "Label8",  "Label9",    "Label10",
          "Label11",       "Label12"})
        EXPECT_NE(form.findChild<QObject *>(QString::fromLatin1(name)), nullptr) << name;

    struct Placed
    {
        const char *name;
        QRect geometry;
    };
    for (const Placed &placed :
         {Placed{"Image1", {0, 0, 495, 73}}, Placed{"PageControl1", {0, 74, 498, 375}},
          Placed{"ProgressBar1", {69, 451, 420, 16}}, Placed{"Label4", {14, 478, 143, 12}},
          Placed{"ButtonDowndate", {172, 472, 102, 25}}, Placed{"Button1", {279, 472, 102, 25}},
          Placed{"Button3", {386, 472, 102, 25}}, Placed{"SB", {0, 497, 495, 19}}})
        EXPECT_EQ(widget<QWidget>(placed.name)->geometry(), placed.geometry) << placed.name;

    EXPECT_EQ(widget<QLabel>("Image1")->pixmap().size(), QSize(497, 73));
    EXPECT_EQ(widget<QPushButton>("ButtonDowndate")->text(), QStringLiteral("更新电视节目列表"));
    EXPECT_EQ(widget<QPushButton>("Button1")->text(), QStringLiteral("软件升级"));
    EXPECT_EQ(widget<QPushButton>("Button3")->text(), QStringLiteral("退出"));
    EXPECT_EQ(widget<QLabel>("Label1")->text(), QStringLiteral("更新进度："));
    EXPECT_EQ(widget<QLineEdit>("Edit2")->text(), QStringLiteral("zovt.zip"));
    EXPECT_TRUE(widget<QLineEdit>("Edit1")->text().endsWith(QStringLiteral("/download/showtime.zip")));
    EXPECT_EQ(widget<QLineEdit>("Edit_Ver")->text(), QStringLiteral(" V1.08 20100412"));
    EXPECT_EQ(widget<TMemo>("delalltxt")->lines(), QStringLiteral("del /f /s /q zovt\\*.txt\ndel del.bat"));
    EXPECT_EQ(pane(), QStringLiteral("请点击左侧电视节目目录获取详细信息..."));
    const struct
    {
        const char *name;
        QString lines;
    } memos[] = {
        {"Memo1",
         QStringLiteral("更新说明\n1.修复了残留历史文件的问题\n2.优化了排名规则\n3.优化了软件稳定性")},
        {"Memo2", QStringLiteral("用最简单，最少的代码实现最实用的功能。\n\nZOVT电视节目预告系统，快速实现电"
                                 "视节目更新查询任务。")},
    };
    for (const auto &memo : memos)
        EXPECT_EQ(widget<TMemo>(memo.name)->lines(), memo.lines) << memo.name;

    // A page's memo shows its lines, and a screen reader reads them, once the page is turned to.
    auto *pages = widget<QTabWidget>("PageControl1");
    for (int page = 2; page >= 0; --page) {
        pages->setCurrentIndex(page);
        EXPECT_EQ(pages->widget(page)->size(), QSize(490, 345)) << page;
    }
    for (const auto &memo : memos) {
        auto *shown = widget<TMemo>(memo.name);
        EXPECT_EQ(shown->toPlainText(), memo.lines) << memo.name;
        QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(shown)->textInterface();
        EXPECT_EQ(text->text(0, text->characterCount()), memo.lines) << memo.name;
    }
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_TRUE(pages->isEnabled());
    EXPECT_EQ(pages->tabText(0), QStringLiteral("ZOVT 电视节目列表"));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("更新说明"));
    EXPECT_EQ(pages->tabText(2), QStringLiteral("关于我们"));

    for (const char *hidden : {"Edit1", "Edit2", "delalltxt"})
        EXPECT_FALSE(widget<QWidget>(hidden)->isVisible()) << hidden;
    for (const char *offScreen : {"chushihua", "TVFilepathList"}) {
        EXPECT_TRUE(widget<QWidget>(offScreen)->isVisible()) << offScreen;
        EXPECT_EQ(widget<QWidget>(offScreen)->x(), 544) << offScreen;
    }

    // Its own icon, which it takes once it has painted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.testAttribute(Qt::WA_SetWindowIcon); }));
    EXPECT_EQ(form.windowIcon().availableSizes().size(), 5);

    auto *progress = widget<QProgressBar>("ProgressBar1");
    EXPECT_EQ(progress->maximum(), 100);
    EXPECT_EQ(progress->value(), 0);
    EXPECT_EQ(progress->focusPolicy(), Qt::NoFocus);

    auto *timer = form.findChild<QTimer *>(QStringLiteral("Timerjieyasuo"));
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->interval(), 0);
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);

    EXPECT_EQ(widget<QWidget>("TVList")->width(), 129);
    EXPECT_EQ(widget<QWidget>("Label4")->cursor().shape(), Qt::WhatsThisCursor);
    EXPECT_EQ(widget<QWidget>("Image1")->cursor().shape(), Qt::ArrowCursor);
    for (const char *partner : {"Label8", "Label9", "Label10", "Label11", "Label12"})
        EXPECT_EQ(widget<QWidget>(partner)->cursor().shape(), Qt::PointingHandCursor) << partner;
}

// The panel is a label inside the status bar. Its edges are checked with a few pixels of
// tolerance, and its font must be the application's font for status bars, which has to differ from
// the form's own.
TEST_F(StartupTest, StatusBarShowsOneLoweredPanelToItsRightEndInTheSystemFont)
{
    start();
    auto *bar = widget<QStatusBar>("SB");
    auto *panel = widget<QLabel>("SBPanel");
    EXPECT_EQ(panel->parentWidget(), bar);
    EXPECT_EQ(panel->frameShape(), QFrame::Panel);
    EXPECT_EQ(panel->frameShadow(), QFrame::Sunken);
    EXPECT_TRUE(panel->alignment() & Qt::AlignLeft);
    EXPECT_LE(panel->geometry().left(), 3);
    // QRect::right() is left + width - 1, so a panel flush with the bar would give width - 1; the
    // limit of width - 4 leaves room for a gap of three pixels.
    EXPECT_GE(panel->geometry().right(), bar->width() - 4);
    EXPECT_EQ(panel->font().family(), QApplication::font(bar).family());
    EXPECT_NE(panel->font().family(), m_form->font().family());
    // Only the end is compared, because the channel count stands before the welcome line.
    EXPECT_TRUE(panel->text().endsWith(welcomeLine()));
}

TEST_F(StartupTest, WithoutScheduleFolderTheListIsEmptyAndTheSummaryCountsNone)
{
    start();
    EXPECT_TRUE(channelNames().isEmpty());
    EXPECT_TRUE(channelPaths().isEmpty());
    // The count and the welcome line share one text, so an empty list still shows a full summary.
    EXPECT_EQ(statusLine(), QStringLiteral("共0个频道 ") + welcomeLine());
}

// Each key closes the window it is sent to, so every round needs a window of its own from start().
TEST_F(StartupTest, ExitButtonHoldsTheFocusSoEnterOrSpaceClosesAtOnce)
{
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        TForm1 &form = start();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        // No click or Tab comes before this, so it checks the focus the window takes by itself.
        EXPECT_EQ(QApplication::focusWidget(), widget<QWidget>("Button3"));
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_FALSE(form.isVisible()) << key;
    }
}

TEST_F(StartupTest, TabGoesThroughTheVisibleControlsInTheDesignsOrder)
{
    TForm1 &form = start();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    QStringList order;
    // The focus is noted before Tab is pressed, so the first entry is the initial focus and the
    // eighth Tab has no effect on the result.
    for (int step = 0; step < 8; ++step) {
        QWidget *focus = QApplication::focusWidget();
        // The page control's focus sits on its tab bar.
        order.append(qobject_cast<QTabBar *>(focus) ? focus->parentWidget()->objectName()
                                                    : focus->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order, (QStringList{u"Button3"_s, u"PageControl1"_s, u"TVList"_s, u"tvinfo"_s, u"chushihua"_s,
                                  u"TVFilepathList"_s, u"Button1"_s, u"ButtonDowndate"_s}));
}
