#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

namespace Zovt::Platform {

class ErrorBox;
struct Error;

// The boundary between handlers and Qt: Qt's own frames are built without exception support, so
// an error escaping a handler is turned into the standard error report inside the handler's
// connection, before control returns to Qt. Every handler is connected through one of these.
//
// It is also what keeps the handlers out of a wait that lets events through (a WaitScope): a
// handler asked for inside one does not run there but is held, and runs from the event loop, in
// the order asked, once no handler and no wait runs any more.
class HandlerGuard
{
public:
    explicit HandlerGuard(ErrorBox &errorBox);
    HandlerGuard(const HandlerGuard &) = delete;
    HandlerGuard &operator=(const HandlerGuard &) = delete;

    // A functor for connect() that runs object->handler(arguments...) under the guard. It takes
    // exactly the handler's parameters, so Qt drops the signal's extra arguments as it would for
    // the handler itself.
    template <typename Object, typename... Parameters>
    auto operator()(Object *object, void (Object::*handler)(Parameters...)) const
    {
        return [this, object, handler](Parameters... arguments) {
            if (m_waits > 0) {
                hold(object, [object, handler, arguments...] { (object->*handler)(arguments...); });
                return;
            }
            run([&] { (object->*handler)(arguments...); });
        };
    }

    // Runs body; an error escaping it is reported and goes no further.
    void run(const std::function<void()> &body) const noexcept;

    // Where a refusal (Error::isRefusal) that escapes a handler goes instead of the error box.
    void setRefusalReport(std::function<void(const Error &)> refusalReport);

    // Marks a wait that lets events through, for as long as it lives.
    class WaitScope
    {
    public:
        explicit WaitScope(const HandlerGuard &guard);
        ~WaitScope();
        WaitScope(const WaitScope &) = delete;
        WaitScope &operator=(const WaitScope &) = delete;

    private:
        const HandlerGuard &m_guard;
    };
    bool insideWait() const { return m_waits > 0; }

private:
    struct Held
    {
        QPointer<QObject> context; // the call is dropped once it is gone
        std::function<void()> call;
    };

    void report(const QString &message) const noexcept;
    void report(const Error &error) const noexcept;
    void hold(QObject *context, std::function<void()> call) const;
    void releaseHeld() const;

    ErrorBox &m_errorBox;
    std::function<void(const Error &)> m_refusalReport;
    mutable int m_waits = 0;
    mutable int m_running = 0;
    mutable std::vector<Held> m_held;
};

} // namespace Zovt::Platform
