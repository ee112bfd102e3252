/*
 * Ends an error text with a full stop; empty text stays empty.
 */
#include "ErrorBox.h"

namespace Zovt::Platform {

QString errorReportText(const QString &message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

} // namespace Zovt::Platform
