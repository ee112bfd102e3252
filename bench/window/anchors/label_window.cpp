// The least a window like the main one costs: one Chinese label in its face, at its size. Nothing of
// the program's is built in.
#include <QApplication>
#include <QFont>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QFont::insertSubstitution(QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"));
    QLabel label(QStringLiteral("ZOVT 电视节目列表"));
    label.setFont(QFont(QStringLiteral("SimSun"), 9));
    label.setFixedSize(495, 516);
    label.show();
    return QApplication::exec();
}
