// Loaded into the extractor with LD_PRELOAD: the first file it creates gets it a SIGTERM the moment
// the file exists, before the call that made it even returns, the worst instant for a signal.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int openat(int folder, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list more;
        va_start(more, flags);
        mode = mode_t(va_arg(more, int));
        va_end(more);
    }
    using Open = int (*)(int, const char *, int, ...);
    static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "openat"));
    static bool signalled = false;
    const int fd = real(folder, path, flags, mode);
    if (fd >= 0 && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && !signalled) {
        signalled = true;
        raise(SIGTERM);
    }
    return fd;
}
