#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace Zovt::Platform {

// Creates or replaces fileName with exactly these bytes, through a new file that takes the name's
// place (ReplacingFile): a link or FIFO of that name is replaced, never written through. mode is
// taken before the umask. Fails with the platform's text, the reason the system's own:
// Cannot create file "<full path>". <reason> or Cannot write file "<full path>". <reason>
Result<void> writeWholeFile(const QString &fileName, const QByteArray &bytes, mode_t mode = 0666);

} // namespace Zovt::Platform
