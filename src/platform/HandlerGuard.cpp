#include "HandlerGuard.h"

#include "ErrorBox.h"
#include "Failure.h"

#include <QGuiApplication>

namespace Zovt::Platform {

HandlerGuard::HandlerGuard(ErrorBox &errorBox) : m_errorBox(errorBox) {}

void HandlerGuard::run(const std::function<void()> &body) const noexcept
{
    try {
        body();
    } catch (const Failure &failure) {
        report(failure.message());
    } catch (const std::exception &error) {
        report(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        report(QStringLiteral("Unknown error"));
    }
}

void HandlerGuard::report(const QString &message) const noexcept
{
    try {
        m_errorBox.show(QGuiApplication::applicationDisplayName(), errorReportText(message));
    } catch (...) {
        // A report that cannot be shown must not take the program down with it.
    }
}

} // namespace Zovt::Platform
