#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

// The error reports the program showed since the last take, in the order it showed them.
QStringList takeErrorReports();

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
