#pragma once

#include "platform/Result.h"

#include <QByteArray>

namespace Zovt::Platform {

// Removes a file or a folder with everything below it, at any depth and whatever bytes the names
// hold, read-only entries included, asking nothing. A symbolic link is removed itself; what it
// points to is never touched. Succeeds exactly when the path existed and is gone.
Result<void> removeTree(const QByteArray &path);

} // namespace Zovt::Platform
