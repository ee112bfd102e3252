#include "Unit1.h"

#include "platform/GuardedApplication.h"
#include "platform/MessageErrorBox.h"

#include <QDesktopServices>
#include <QUrl>

int main(int argc, char *argv[])
{
    Zovt::Platform::MessageErrorBox errorBox;
    Zovt::Platform::GuardedApplication app(argc, argv, errorBox);
    QApplication::setApplicationDisplayName(QStringLiteral("ZOVT电视节目预告系统"));
    QApplication::setApplicationName(QStringLiteral("ZOVT"));

    TForm1 Form1({QApplication::applicationDirPath(),
                  [](const QString &address) { QDesktopServices::openUrl(QUrl(address)); }});
    Form1.show();
    return QApplication::exec();
}
