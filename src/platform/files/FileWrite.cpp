/*
 * Runs a ReplacingFile through open, write and commit, where the first failure skips the later
 * steps and is returned.
 */
#include "FileWrite.h"

#include "ReplacingFile.h"

namespace Zovt::Platform {

Result<void> writeWholeFile(const QString &fileName, const QByteArray &bytes, mode_t mode)
{
    ReplacingFile file(fileName, mode);
    Result<void> done = file.open();
    if (done)
        done = file.write(bytes);
    if (done)
        done = file.commit();
    return done;
}

} // namespace Zovt::Platform
