#pragma once

#include <QString>

#include <functional>

namespace Zovt::Platform {

class ErrorBox;

// The boundary between handlers and Qt: Qt's own frames are built without exception support, so
// an error escaping a handler is turned into the standard error report inside the handler's
// connection, before control returns to Qt. Every handler is connected through one of these.
class HandlerGuard
{
public:
    explicit HandlerGuard(ErrorBox &errorBox);

    // A functor for connect() that runs object->handler(arguments...) under the guard. It takes
    // exactly the handler's parameters, so Qt drops the signal's extra arguments as it would for
    // the handler itself.
    template <typename Object, typename... Parameters>
    auto operator()(Object *object, void (Object::*handler)(Parameters...)) const
    {
        return [this, object, handler](Parameters... arguments) {
            run([&] { (object->*handler)(arguments...); });
        };
    }

    // Runs body; an error escaping it is reported and goes no further.
    void run(const std::function<void()> &body) const noexcept;

private:
    void report(const QString &message) const noexcept;

    ErrorBox &m_errorBox;
};

} // namespace Zovt::Platform
