/*
 * Wraps Qt's event delivery so that an exception leaving a handler is shown through the error box
 * and the event loop carries on.
 */
#include "GuardedApplication.h"

#include "ErrorBox.h"
#include "Failure.h"

namespace Zovt::Platform {

GuardedApplication::GuardedApplication(int &argc, char **argv, ErrorBox &errorBox)
    : QApplication(argc, argv), m_errorBox(errorBox)
{
}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Failure &failure) {
        report(failure.message());
    } catch (const std::exception &error) {
        report(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        report(QStringLiteral("Unknown error"));
    }
    // Reached only after an exception: the event counts as handled, since the receiver's own
    // answer was lost.
    return true;
}

void GuardedApplication::report(const QString &message)
{
    m_errorBox.show(applicationDisplayName(), errorReportText(message));
}

} // namespace Zovt::Platform
