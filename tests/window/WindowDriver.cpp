// The real window in a process of its own, settled as the program settles it at start, for tests
// and scripts that run several windows at once or kill one:
//   zovt_window_driver <program folder>
//       starts, prints "listed <channels>" and ends once what an earlier update left is deleted;
//   zovt_window_driver <program folder> <download url> <check url> <press at> [now]
//       also presses the update button at <press at> (milliseconds since the epoch; 0: at once),
//       lets the unpack stage run at once when "now" is given (else after its five seconds), and
//       ends once the road has, the deletion of the set it let go included. Every error report is
//       printed as "report <text>" when shown, and the status line as "status <text>" after a press
//       that ended the road.
// SIGTERM, SIGHUP and SIGINT close the window as they close the program's.
#include "Unit1.h"
#include "widgets/TListBox.h"

#include "platform/ErrorBox.h"
#include "platform/TerminationRequests.h"
#include "platform/files/DataFolder.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class PrintingErrorBox : public Zovt::Platform::ErrorBox
{
public:
    void show(const QString &, const QString &text) override
    {
        say(QStringLiteral("report ") + QString(text).replace(u'\n', u' '));
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 5 && !(argc == 6 && std::strcmp(argv[5], "now") == 0)) {
        std::fputs(
            "usage: zovt_window_driver <program folder> [<download url> <check url> <press at> [now]]\n",
            stderr);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("ZOVT电视节目预告系统"));
    Zovt::Platform::TerminationRequests terminationRequests;
    terminationRequests.closeWindowsOnRequest();
    PrintingErrorBox errorBox;
    const QString programFile = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/zovt-driver");
    const auto folder = Zovt::Platform::settleDataFolder(programFile, {});
    if (!folder) {
        say(QStringLiteral("report ") + folder.error().message);
        return 1;
    }
    TForm1 form({folder.value(), {}, errorBox});
    auto *list = form.findChild<TListBox *>(QStringLiteral("TVList"));
    const auto listed = [&] { say(QStringLiteral("listed %1").arg(list->count())); };
    listed();
    // The update button is back once nothing is left to delete.
    auto *update = form.findChild<QPushButton *>(QStringLiteral("ButtonDowndate"));
    QTimer settled;
    settled.setInterval(10);
    QObject::connect(&settled, &QTimer::timeout, [&] {
        if (update->isEnabled())
            QApplication::quit();
    });
    if (argc == 2) {
        settled.start();
        return QApplication::exec();
    }

    form.findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QString::fromLocal8Bit(argv[2]));
    form.setProperty("checkAddress", QString::fromLocal8Bit(argv[3]));
    auto *unpackTimer = form.findChild<QTimer *>(QStringLiteral("Timerjieyasuo"));
    // Connected after the window's own handler: runs once the unpack stage is over.
    QObject::connect(unpackTimer, &QTimer::timeout, [&] {
        listed();
        settled.start();
    });
    const qint64 pressAt = QByteArray(argv[4]).toLongLong();
    const qint64 wait = pressAt == 0 ? 0 : std::max<qint64>(0, pressAt - QDateTime::currentMSecsSinceEpoch());
    QTimer::singleShot(int(wait), Qt::PreciseTimer, [&] {
        say(QStringLiteral("pressed"));
        update->click();
        if (!unpackTimer->isActive()) {
            say(QStringLiteral("status ") + form.findChild<QLabel *>(QStringLiteral("SBPanel"))->text());
            listed();
            settled.start();
        } else if (argc == 6) {
            unpackTimer->start(0);
        }
    });
    form.show();
    return QApplication::exec();
}
