#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace Zovt::Platform {

// The one exception type handlers let escape; the guard at the event loop reports its text, or
// hands a refusal to the window.
class Failure : public std::exception
{
public:
    explicit Failure(QString message) : Failure(Error{std::move(message)}) {}
    explicit Failure(Error error) : m_error(std::move(error)), m_utf8(m_error.message.toUtf8()) {}

    const QString &message() const { return m_error.message; }
    const Error &error() const { return m_error; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    Error m_error;
    QByteArray m_utf8;
};

// Unwraps a result, raising its error for the standard error report.
template <typename T> T valueOrRaise(Result<T> result)
{
    if (!result.ok())
        throw Failure(result.error());
    return std::move(result).value();
}

inline void raiseOnError(const Result<void> &result)
{
    if (!result.ok())
        throw Failure(result.error());
}

} // namespace Zovt::Platform
