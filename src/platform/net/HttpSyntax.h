#pragma once

#include <QByteArrayView>

namespace Zovt::Platform::HttpSyntax {

// The few character classes of HTTP's grammar that the head's readers share.
inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

inline QByteArrayView trimmed(QByteArrayView v)
{
    while (!v.isEmpty() && isBlank(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isBlank(v.back()))
        v.chop(1);
    return v;
}

} // namespace Zovt::Platform::HttpSyntax
