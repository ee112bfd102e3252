#pragma once

#include "RemovalOutcome.h"
#include "platform/Result.h"
#include "platform/WaitPump.h"

#include <QByteArray>

namespace Zovt::Platform {

// Removes a file or a folder with everything below it, at any depth and whatever bytes the names
// hold, read-only entries included, asking nothing. A symbolic link is removed itself; what it
// points to is never touched. The removal stays on the file system and mount the path's folder is
// on, as rm --one-file-system does: a folder something is mounted on is left with what it holds,
// the path itself included when it is one. What could not go is in the outcome; an error when the
// path could not be looked at (it does not exist, say).
Result<RemovalOutcome> removeTree(const QByteArray &path);
// As above, pumping at least every WaitSlice of its work. When the pump gave up first the removal
// stops where it was, and what it had not reached yet stays, the path included.
Result<RemovalOutcome> removeTree(const QByteArray &path, WaitPump &pump);

} // namespace Zovt::Platform
