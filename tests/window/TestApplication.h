#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

namespace Zovt::Platform {
class ErrorBox;
}

// The error reports the program showed since the last take, in the order it showed them.
QStringList takeErrorReports();
// The box the program under test reports to: it records instead of blocking.
Zovt::Platform::ErrorBox &testErrorBox();

// Lets failing expectations print Qt strings.
inline std::ostream &operator<<(std::ostream &out, const QString &text)
{
    return out << text.toStdString();
}
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '[' << list.join(QStringLiteral("\", \"")).prepend(u'"').append(u'"').toStdString() << ']';
}
