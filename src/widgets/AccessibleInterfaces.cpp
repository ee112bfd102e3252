#include "AccessibleInterfaces.h"

#include "AccessibleLink.h"
#include "AccessiblePlainText.h"
#include "AccessibleProgressBar.h"
#include "ClickLabel.h"
#include "TProgressBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPlainTextEdit>

namespace {

QAccessibleInterface *interfaceFor(const QString &className, QObject *object)
{
    if (className == QLatin1String("ClickLabel"))
        return new AccessibleLink(static_cast<ClickLabel *>(object));
    // A plain widget made a window is otherwise presented as a mere pane.
    if (className == QLatin1String("QPlainTextEdit"))
        return new AccessiblePlainText(static_cast<QPlainTextEdit *>(object));
    if (className == QLatin1String("TProgressBar"))
        return new AccessibleProgressBar(static_cast<TProgressBar *>(object));
    if (className == QLatin1String("TForm1"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    static const bool installed = (QAccessible::installFactory(interfaceFor), true);
    Q_UNUSED(installed);
}
