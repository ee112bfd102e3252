#include "WindowUnderTest.h"

#include "Unit1.h"
#include "platform/ErrorBox.h"
#include "platform/TerminationRequests.h"
#include "widgets/TListBox.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace Zovt::Test {

namespace {

void say(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    // Output to a pipe is buffered in blocks; without the flush the parent would get the lines
    // late and in bulk.
    std::fflush(stdout);
}

class PrintingErrorBox : public Platform::ErrorBox
{
public:
    // Returns at once, so no dialog holds up the run.
    void show(const QString &, const QString &text) override { say(QStringLiteral("error ") + text); }
};

class PagesWatch : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // EnabledChange also comes when the pages are disabled, and that prints nothing. The cast
        // holds because the filter is installed on a QTabWidget.
        if (event->type() == QEvent::EnabledChange && static_cast<QWidget *>(watched)->isEnabled())
            say(QStringLiteral("unpacked"));
        return false;
    }
};

} // namespace

int runWindowUnderTest(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("ZOVT电视节目预告系统"));
    const QString folder = QString::fromLocal8Bit(argv[2]);
    QDir::setCurrent(folder);
    Platform::TerminationRequests terminationRequests;
    terminationRequests.closeWindowsOnRequest();
    PrintingErrorBox errorBox;
    TForm1 form({folder, [](const QString &address) { say(QStringLiteral("opened ") + address); }, errorBox});
    form.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QString::fromLocal8Bit(argv[3]));
    form.setProperty("checkAddress", QString::fromLocal8Bit(argv[4]));
    PagesWatch pagesWatch;
    form.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->installEventFilter(&pagesWatch);
    form.show();

    QTimer::singleShot(0, &form, [&] {
        if (!QTest::qWaitForWindowExposed(&form))
            return;
        const QRect place(form.mapToGlobal(QPoint(0, 0)), form.size());
        say(QStringLiteral("window %1 %2 %3 %4 %5")
                .arg(form.winId())
                .arg(place.x())
                .arg(place.y())
                .arg(place.width())
                .arg(place.height()));
        const QLabel *link = form.findChild<QLabel *>(QStringLiteral("Label4"));
        const QPoint linkAt = link->mapToGlobal(link->rect().center());
        say(QStringLiteral("link %1 %2").arg(linkAt.x()).arg(linkAt.y()));
        // No download address: the window only starts.
        if (form.findChild<QLineEdit *>(QStringLiteral("Edit1"))->text().isEmpty())
            return;
        form.findChild<QPushButton *>(QStringLiteral("ButtonDowndate"))->click();
        say(QStringLiteral("fetched"));
        if (QTimer *unpack = form.findChild<QTimer *>(QStringLiteral("Timerjieyasuo")); unpack->isActive())
            unpack->start(0);
    });
    const int status = QApplication::exec();
    say(QStringLiteral("listed %1").arg(form.findChild<TListBox *>(QStringLiteral("TVList"))->count()));
    return status;
}

} // namespace Zovt::Test
