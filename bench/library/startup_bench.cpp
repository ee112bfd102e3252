// Starts a window, lets it show once and ends: "form <program folder>" is the program's main window
// with the schedule folder below that folder, "empty" a bare Qt window for comparison.
#include "Unit1.h"
#include "platform/MessageErrorBox.h"

#include <QApplication>
#include <QTimer>

#include <cstring>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const bool form = argc == 3 && std::strcmp(argv[1], "form") == 0;
    if (!form && !(argc == 2 && std::strcmp(argv[1], "empty") == 0)) {
        std::fprintf(stderr, "usage: zovt_startup_bench form <program folder> | empty\n");
        return 2;
    }
    Zovt::Platform::MessageErrorBox errorBox;
    std::unique_ptr<QWidget> window;
    if (form)
        window = std::make_unique<TForm1>(TForm1::Environment{QString::fromLocal8Bit(argv[2]), {}, errorBox});
    else
        window = std::make_unique<QWidget>();
    window->show();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return QApplication::exec();
}
