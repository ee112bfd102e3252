#pragma once

#include <QString>

namespace Zovt::Platform {

// Removes a file or a folder with everything below it, read-only entries included, asking
// nothing. A symbolic link is removed itself; what it points to is never touched.
// True exactly when the path existed and is gone.
bool removeTree(const QString &path);

} // namespace Zovt::Platform
