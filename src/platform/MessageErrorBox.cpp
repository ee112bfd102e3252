#include "MessageErrorBox.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace Zovt::Platform {

void MessageErrorBox::show(const QString &caption, const QString &text)
{
    // Also on the standard error, where the session's log and scripts that start the program read it.
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

} // namespace Zovt::Platform
