#include "Unit1.h"

#include "platform/MessageErrorBox.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

int main(int argc, char *argv[])
{
    Zovt::Platform::MessageErrorBox errorBox;
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("ZOVT电视节目预告系统"));
    QApplication::setApplicationName(QStringLiteral("ZOVT"));

    TForm1 Form1({QApplication::applicationDirPath(),
                  [](const QString &address) { QDesktopServices::openUrl(QUrl(address)); }, errorBox});
    Form1.show();
    return QApplication::exec();
}
