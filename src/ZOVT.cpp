#include "Unit1.h"

#include "platform/FontConfigurationLoad.h"
#include "platform/MessageErrorBox.h"
#include "platform/QtTranslations.h"
#include "platform/TerminationRequests.h"
#include "platform/files/DataFolder.h"
#include "widgets/PictureIconEngine.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QUrl>

#include <cstdlib>

int main(int argc, char *argv[])
{
    Zovt::Platform::FontConfigurationLoad fontConfiguration;
    Zovt::Platform::MessageErrorBox errorBox;
    QApplication app(argc, argv);
    fontConfiguration.wait();
    // A logout's SIGTERM or SIGHUP, or Ctrl+C, closes the window as its close box does, and any box
    // open then, from the first one on.
    Zovt::Platform::TerminationRequests terminationRequests;
    terminationRequests.closeWindowsOnRequest();
    QApplication::setApplicationDisplayName(QStringLiteral("ZOVT电视节目预告系统"));
    QApplication::setApplicationName(QStringLiteral("ZOVT"));
    // The window is Chinese whatever the desktop's language; so are Qt's own buttons and menus.
    Zovt::Platform::installQtTranslations();
    QApplication::setDesktopFileName(QStringLiteral(ZOVT_DESKTOP_ID));

    const auto dataFolder = Zovt::Platform::settleDataFolder(QApplication::applicationFilePath(),
                                                             QStringLiteral(ZOVT_INSTALLED_BIN_FOLDER));
    // Set once the main window has its own: a window without one takes the program's.
    const auto setProgramIcon = [] {
        QApplication::setWindowIcon(QIcon(
            new PictureIconEngine(QStringLiteral(":/images/program-icon-%1.png"), {16, 24, 32, 48, 128})));
    };
    if (!dataFolder) {
        setProgramIcon();
        errorBox.show(QApplication::applicationDisplayName(),
                      Zovt::Platform::errorReportText(dataFolder.error().message));
        return EXIT_FAILURE;
    }

    TForm1 Form1({dataFolder.value(),
                  [](const QString &address) { QDesktopServices::openUrl(QUrl(address)); }, errorBox,
                  setProgramIcon});
    Form1.show();
    return QApplication::exec();
}
