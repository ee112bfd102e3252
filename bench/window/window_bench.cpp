// Drives the real main window for the benchmarks in run.py:
//   startup form <program folder> | startup empty   ends right after the window's first paint;
//   | startup label                                 "label" is one Chinese label in the window's face
//   body window <url> | body client <url>           prints the seconds from the first workBegin to
//                                                   the last workEnd of one fetch of <url>
//   update <program folder> <url>                   prints the seconds from the update click to the
//                                                   refreshed list, the unpack delay left out
#include "Unit1.h"

#include "platform/MessageErrorBox.h"
#include "platform/net/HttpClient.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

std::unique_ptr<TForm1> startForm(const QString &folder)
{
    static Zovt::Platform::MessageErrorBox errorBox;
    return std::make_unique<TForm1>(TForm1::Environment{folder, {}, errorBox});
}

// Ends the process once the window has painted for the first time.
class FirstPaint : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, [] { finish(std::nullopt); });
        return false;
    }
};

// The least a window that draws Chinese costs: one label, in the face and size the main window uses.
std::unique_ptr<QWidget> chineseLabel()
{
    QFont::insertSubstitution(QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"));
    auto label = std::make_unique<QLabel>(QStringLiteral("ZOVT 电视节目列表"));
    label->setFont(QFont(QStringLiteral("SimSun"), 9));
    return label;
}

int startup(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window;
    if (argc == 4 && std::strcmp(argv[2], "form") == 0)
        window = startForm(QString::fromLocal8Bit(argv[3]));
    else if (argc == 3 && std::strcmp(argv[2], "empty") == 0)
        window = std::make_unique<QWidget>();
    else if (argc == 3 && std::strcmp(argv[2], "label") == 0)
        window = chineseLabel();
    else
        fail("usage: startup form <program folder> | startup empty | startup label");
    FirstPaint firstPaint;
    window->installEventFilter(&firstPaint);
    window->show();
    return QApplication::exec();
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
    if (argc != 4)
        fail("usage: body window|client <url>");
    const QString url = QString::fromLocal8Bit(argv[3]);
    if (std::strcmp(argv[2], "client") == 0) {
        QCoreApplication app(argc, argv);
        QTemporaryDir folder;
        HttpClient client;
        BodyClock clock(&client);
        // Into a file, as the window's update stores it.
        if (!client.download(url, folder.filePath(QStringLiteral("zovt.zip"))))
            fail("the fetch failed");
        finish(clock.seconds());
    }

    QApplication app(argc, argv);
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    const auto form = startForm(folder.path());
    form->setProperty("checkAddress", url);
    form->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(url);
    BodyClock clock(form->findChild<HttpClient *>(QStringLiteral("IdHTTP1")));
    form->show();
    QTimer::singleShot(0, [&] {
        form->findChild<QPushButton *>(QStringLiteral("ButtonDowndate"))->click();
        if (clock.seconds() < 0)
            fail("the window read no body");
        finish(clock.seconds());
    });
    return QApplication::exec();
}

int update(int argc, char **argv)
{
    if (argc != 4)
        fail("usage: update <program folder> <url>");
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString url = QString::fromLocal8Bit(argv[3]);
    QDir::setCurrent(folder);
    const auto form = startForm(folder);
    form->setProperty("checkAddress", url);
    form->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(url);
    auto *unpackTimer = form->findChild<QTimer *>(QStringLiteral("Timerjieyasuo"));
    auto *list = form->findChild<QListWidget *>(QStringLiteral("TVList"));
    QElapsedTimer clock;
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

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "startup") == 0)
        return startup(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "body") == 0)
        return body(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "update") == 0)
        return update(argc, argv);
    fail("usage: zovt_window_bench startup|body|update ...");
}
