#include "MessageErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace Zovt::Platform {

void MessageErrorBox::show(const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

} // namespace Zovt::Platform
