#pragma once

#include "platform/Result.h"
#include "platform/WaitPump.h"

#include <QByteArray>

namespace Zovt::Platform {

// Removes a file or a folder with everything below it, at any depth and whatever bytes the names
// hold, read-only entries included, asking nothing. A symbolic link is removed itself; what it
// points to is never touched. Succeeds exactly when the path existed and is gone.
Result<void> removeTree(const QByteArray &path);
// As above, pumping at least every WaitSlice of its work. False when the pump gave up first: the
// removal stops where it was, and what it had not reached yet stays, the path included.
Result<bool> removeTree(const QByteArray &path, WaitPump &pump);

} // namespace Zovt::Platform
