#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Zovt::Platform {

// What a tree removal could not delete, so that the caller can tell the user where and why.
struct RemovalOutcome
{
    struct Left
    {
        QByteArray path; // as the removal was given it, with the entry's names below
        QString reason;  // the system's
    };

    // Each entry that stayed where a removal was refused or would have left the file system; the
    // folders above one stay too and are not listed again.
    QList<Left> left;
    // The pump gave up first: what had not been reached yet stays, unlisted.
    bool stopped = false;

    bool whole() const { return left.isEmpty() && !stopped; }
    // The entries left, for the standard error report; pathAfter stands for path where the rest
    // was moved to meanwhile.
    Error report(const QByteArray &path = {}, const QByteArray &pathAfter = {}) const;
};

} // namespace Zovt::Platform
