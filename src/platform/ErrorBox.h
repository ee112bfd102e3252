#pragma once

#include <QString>

namespace Zovt::Platform {

// Where the standard error report ends up; tests hand in one that records instead of blocking.
class ErrorBox
{
public:
    virtual ~ErrorBox() = default;
    virtual void show(const QString &caption, const QString &text) = 0;
};

// The error's text as the report shows it: a full stop is added unless the text already ends
// in "." or a character that sorts before it.
QString errorReportText(const QString &message);

} // namespace Zovt::Platform
