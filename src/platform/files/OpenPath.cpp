/*
 * Opens a path in one call when it fits the system's limit, and otherwise walks it in chunks of
 * whole components through short-lived folder descriptors; errno values become error texts here
 * too.
 */
#include "OpenPath.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Zovt::Platform {

Error systemError(int errorNumber)
{
    const char *description = strerrordesc_np(errorNumber);
    return Error{QString::fromLatin1(description ? description : "Unknown error")};
}

Result<int> openPath(const QByteArray &path, int flags, mode_t mode)
{
    // A NUL would end the name early and open another file.
    if (path.contains('\0'))
        return systemError(EINVAL);
    flags |= O_CLOEXEC;
    if (path.size() < PATH_MAX) {
        const int fd = open(path.constData(), flags, mode);
        if (fd < 0)
            return systemError(errno);
        return fd;
    }

    int folder = AT_FDCWD;
    qsizetype from = 0;
    // PATH_MAX counts the ending NUL, so with 4096 a piece holds at most 4095 bytes, its slash
    // included.
    while (path.size() - from >= PATH_MAX) {
        // The longest run of whole components that the system still takes in one call.
        const qsizetype slash = path.lastIndexOf('/', from + PATH_MAX - 2);
        if (slash < from) {
            if (folder != AT_FDCWD)
                close(folder);
            return systemError(ENAMETOOLONG);
        }
        const QByteArray piece = path.mid(from, slash - from + 1);
        const int next = openat(folder, piece.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // close() may change errno, so it is saved first.
        const int error = errno;
        if (folder != AT_FDCWD)
            close(folder);
        if (next < 0)
            return systemError(error);
        folder = next;
        from = slash + 1;
    }
    // The last slash taken lies before the path's end, so at least one byte is left here. In a
    // long path only this call gets the caller's flags and mode.
    const int fd = openat(folder, path.constData() + from, flags, mode);
    const int error = errno;
    close(folder);
    if (fd < 0)
        return systemError(error);
    return fd;
}

} // namespace Zovt::Platform
