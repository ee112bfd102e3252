// An empty window at the main window's size: Qt Widgets' start-up and one paint, no font.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(495, 516);
    window.show();
    return QApplication::exec();
}
