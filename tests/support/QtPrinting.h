/*
 * Prints QString as UTF-8 and QByteArray as its raw bytes in test output.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

// Lets GoogleTest show Qt strings in failure messages.
inline std::ostream &operator<<(std::ostream &out, const QString &text)
{
    return out << text.toStdString();
}
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// Cuts after 300 bytes; the dots stand outside the quotes to show that they are not data.
inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.left(300).toStdString() << (bytes.size() > 300 ? "\"..." : "\"");
}
