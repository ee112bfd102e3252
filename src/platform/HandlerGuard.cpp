#include "HandlerGuard.h"

#include "ErrorBox.h"
#include "Failure.h"

#include <QGuiApplication>
#include <QMetaObject>

namespace Zovt::Platform {

HandlerGuard::HandlerGuard(ErrorBox &errorBox) : m_errorBox(errorBox) {}

void HandlerGuard::run(const std::function<void()> &body) const noexcept
{
    ++m_running;
    try {
        body();
    } catch (const Failure &failure) {
        report(failure.error());
    } catch (const std::exception &error) {
        report(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        report(QStringLiteral("Unknown error"));
    }
    --m_running;
    releaseHeld();
}

void HandlerGuard::setRefusalReport(std::function<void(const Error &)> refusalReport)
{
    m_refusalReport = std::move(refusalReport);
}

void HandlerGuard::report(const Error &error) const noexcept
{
    if (!error.isRefusal() || !m_refusalReport) {
        report(error.message);
        return;
    }
    try {
        m_refusalReport(error);
    } catch (...) {
        report(error.message);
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

void HandlerGuard::hold(QObject *context, std::function<void()> call) const
{
    m_held.push_back({context, std::move(call)});
}

// Posted rather than run here, so a held handler runs only once the command that waited returned.
void HandlerGuard::releaseHeld() const
{
    if (m_running > 0 || m_waits > 0 || m_held.empty())
        return;
    for (Held &held : std::exchange(m_held, {})) {
        if (!held.context)
            continue;
        QMetaObject::invokeMethod(
            held.context,
            [this, context = held.context.data(), call = std::move(held.call)] {
                // Another wait may have begun between posting and delivery; the call is then held
                // again.
                if (m_waits > 0)
                    hold(context, call);
                else
                    run(call);
            },
            Qt::QueuedConnection);
    }
}

HandlerGuard::WaitScope::WaitScope(const HandlerGuard &guard) : m_guard(guard)
{
    ++m_guard.m_waits;
}

HandlerGuard::WaitScope::~WaitScope()
{
    --m_guard.m_waits;
    m_guard.releaseHeld();
}

} // namespace Zovt::Platform
