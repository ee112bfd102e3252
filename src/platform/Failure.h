#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace Zovt::Platform {

// The one exception type handlers let escape; the guard at the event loop reports its text.
class Failure : public std::exception
{
public:
    explicit Failure(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    explicit Failure(const Error &error) : Failure(error.message) {}

    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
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
