#pragma once

#include <QElapsedTimer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <QTest>

#include <functional>
#include <ostream>

#include "QtPrinting.h"

namespace Zovt::Platform {
class ErrorBox;
}

// The error reports the program showed since the last take, in the order it showed them.
QStringList takeErrorReports();
// The box the program under test reports to: it records instead of blocking.
Zovt::Platform::ErrorBox &testErrorBox();

// Lets the event loop run until done() holds, for at most ms milliseconds; whether it came to hold.
inline bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}

inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '[' << list.join(QStringLiteral("\", \"")).prepend(u'"').append(u'"').toStdString() << ']';
}
inline void PrintTo(const QSize &size, std::ostream *out)
{
    *out << size.width() << " x " << size.height();
}
