#pragma once

#include "platform/Result.h"

#include <QByteArray>

#include <sys/types.h>

namespace Zovt::Platform {

// open(2) for a path of any length: one longer than PATH_MAX is opened in pieces, each relative
// to the folder the one before it opened. Links are followed as open(2) follows them, except where
// flags say otherwise for the last component. The result is the descriptor, the caller's to close.
Result<int> openPath(const QByteArray &path, int flags, mode_t mode = 0666);

// The system's text for an error number, not translated.
Error systemError(int errorNumber);

} // namespace Zovt::Platform
