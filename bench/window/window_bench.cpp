// Drives the real main window for the benchmarks in run.py (its start-up is timed on the program
// file itself, with zovt_first_paint):
//   body <url>                                      prints the seconds from the first workBegin to
//                                                   the last workEnd of the window's fetch of <url>
//   update <program folder> <url>                   prints the seconds from the update click to the
//                                                   refreshed list, the unpack delay left out
//   update <program folder> <url> phases            prints the seconds from the click to the refreshed
//                                                   list and to the pages enabled, and the longest
//                                                   gap in ms between two event deliveries in between
//   view <program folder> [accessible]              prints the seconds from the pick of the first
//                                                   channel to the pane's paint of its schedule; with
//                                                   "accessible", accessibility is on, as for a
//                                                   screen reader, which then reads every line
#include "Unit1.h"
#include "widgets/TListBox.h"

#include "platform/MessageErrorBox.h"
#include "platform/net/HttpClient.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

using Zovt::Platform::HttpClient;
using Zovt::Platform::WorkMode;

namespace {

[[noreturn]] void finish(std::optional<double> seconds)
{
    if (seconds)
        std::printf("%.6f\n", *seconds);
    std::fflush(stdout);
    // What the window does after the measured part is not measured, nor waited for.
    std::_Exit(0);
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "zovt_window_bench: %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

std::unique_ptr<TForm1> startForm(const QString &folder, std::function<void()> firstPainted = {})
{
    static Zovt::Platform::MessageErrorBox errorBox;
    return std::make_unique<TForm1>(TForm1::Environment{folder, {}, errorBox, std::move(firstPainted)});
}

// Times the body from the first workBegin to the last workEnd of the fetch.
class BodyClock : public QObject
{
public:
    explicit BodyClock(HttpClient *client)
    {
        connect(client, &HttpClient::workBegin, this, [this](WorkMode, qint64) {
            if (!m_clock.isValid())
                m_clock.start();
        });
        connect(client, &HttpClient::workEnd, this,
                [this](WorkMode) { m_seconds = m_clock.nsecsElapsed() / 1e9; });
    }
    double seconds() const { return m_seconds; }

private:
    QElapsedTimer m_clock;
    double m_seconds = -1;
};

int body(int argc, char **argv)
{
    if (argc != 3)
        fail("usage: body <url>");
    const QString url = QString::fromLocal8Bit(argv[2]);
    QApplication app(argc, argv);
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    std::optional<BodyClock> clock;
    // Pressed as a user presses it, once the window has shown its first picture and its icon.
    const std::unique_ptr<TForm1> form = startForm(folder.path(), [&] {
        QTimer::singleShot(0, [&] {
            form->findChild<QPushButton *>(QStringLiteral("ButtonDowndate"))->click();
            if (clock->seconds() < 0)
                fail("the window read no body");
            finish(clock->seconds());
        });
    });
    form->setProperty("checkAddress", url);
    form->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(url);
    clock.emplace(form->findChild<HttpClient *>(QStringLiteral("IdHTTP1")));
    form->show();
    return QApplication::exec();
}

// The window's pages come back at the end of the unpack stage; between the refreshed list and then
// the old set goes. Notes when events were delivered meanwhile.
class Phases : public QObject
{
public:
    explicit Phases(const QElapsedTimer &clock, const TListBox &list) : m_clock(clock), m_list(list)
    {
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this, [this] {
            if (m_listed < 0)
                return;
            const qint64 now = m_clock.nsecsElapsed();
            m_longestGap = std::max(m_longestGap, now - m_lastAwake);
            m_lastAwake = now;
        });
        connect(m_list.model(), &QAbstractItemModel::rowsInserted, this, [this] {
            if (m_listed < 0 && m_clock.isValid())
                m_lastAwake = m_listed = m_clock.nsecsElapsed();
        });
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange && static_cast<QWidget *>(watched)->isEnabled() &&
            m_listed >= 0) {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestGap = std::max(m_longestGap, now - m_lastAwake);
            std::printf("list %.6f pages %.6f gap %.1f\n", m_listed / 1e9, now / 1e9, m_longestGap / 1e6);
            finish(std::nullopt);
        }
        return false;
    }

private:
    const QElapsedTimer &m_clock;
    const TListBox &m_list;
    qint64 m_listed = -1;
    qint64 m_lastAwake = 0;
    qint64 m_longestGap = 0;
};

int update(int argc, char **argv)
{
    const bool phases = argc == 5 && std::strcmp(argv[4], "phases") == 0;
    if (argc != 4 && !phases)
        fail("usage: update <program folder> <url> [phases]");
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString url = QString::fromLocal8Bit(argv[3]);
    QDir::setCurrent(folder);
    const auto form = startForm(folder);
    form->setProperty("checkAddress", url);
    form->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(url);
    auto *unpackTimer = form->findChild<QTimer *>(QStringLiteral("Timerjieyasuo"));
    auto *list = form->findChild<TListBox *>(QStringLiteral("TVList"));
    QElapsedTimer clock;
    Phases watch(clock, *list);
    if (phases)
        form->findChild<QTabWidget *>(QStringLiteral("PageControl1"))->installEventFilter(&watch);
    // Connected after the window's own handler, so this runs once the unpack stage and its rescan are done.
    QObject::connect(unpackTimer, &QTimer::timeout, [&] {
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (list->count() == 0)
            fail("the update listed no channel");
        finish(seconds);
    });
    form->show();
    QTimer::singleShot(0, [&] {
        clock.start();
        form->findChild<QPushButton *>(QStringLiteral("ButtonDowndate"))->click();
        if (!unpackTimer->isActive())
            fail("the update stopped before the unpack stage");
        unpackTimer->setInterval(0);
    });
    return QApplication::exec();
}

// Ends the process once the pane has painted the schedule, after a screen reader's reading if asked.
class PanePaint : public QObject
{
public:
    PanePaint(const QElapsedTimer &clock, QPlainTextEdit &pane, bool read)
        : m_clock(clock), m_pane(pane), m_read(read)
    {
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_clock.isValid() && !m_pane.document()->isEmpty())
            QTimer::singleShot(0, [this] { done(); });
        return false;
    }

private:
    void done()
    {
        const double seconds = m_clock.nsecsElapsed() / 1e9;
        if (m_read) {
            QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&m_pane)->textInterface();
            int lines = 0;
            for (int offset = 0, start = 0, end = 0; offset < text->characterCount(); ++lines) {
                text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
                offset = std::max(end, offset + 1);
            }
            std::fprintf(stderr, "%d lines read in %.6f s\n", lines, m_clock.nsecsElapsed() / 1e9 - seconds);
        }
        finish(seconds);
    }

    const QElapsedTimer &m_clock;
    QPlainTextEdit &m_pane;
    bool m_read;
};

int view(int argc, char **argv)
{
    const bool accessible = argc == 4 && std::strcmp(argv[3], "accessible") == 0;
    if (argc != 3 && !accessible)
        fail("usage: view <program folder> [accessible]");
    QApplication app(argc, argv);
    const auto form = startForm(QString::fromLocal8Bit(argv[2]));
    auto *list = form->findChild<TListBox *>(QStringLiteral("TVList"));
    auto *pane = form->findChild<QPlainTextEdit *>(QStringLiteral("tvinfo"));
    if (list->count() == 0)
        fail("no channel to show");
    QElapsedTimer clock;
    PanePaint watch(clock, *pane, accessible);
    pane->viewport()->installEventFilter(&watch);
    form->show();
    QTimer::singleShot(0, [&] {
        if (accessible)
            QAccessible::setActive(true);
        list->setCurrentRow(0);
        clock.start();
        // The pick as a click makes it.
        QMetaObject::invokeMethod(list, "picked");
    });
    return QApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "body") == 0)
        return body(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "update") == 0)
        return update(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "view") == 0)
        return view(argc, argv);
    fail("usage: zovt_window_bench body|update|view ...");
}
