#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

namespace Zovt::Platform {

// Creates or replaces fileName with exactly these bytes. Fails with the platform's text:
// Cannot create file "<full path>". <reason>
Result<void> writeWholeFile(const QString &fileName, const QByteArray &bytes);

} // namespace Zovt::Platform
