#include "FileSystemFaults.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The calls below take the place of the C library's in this test program (the program's own
// definitions come first), and go to the kernel themselves: looking the library's up would run
// into a sanitizer's own start-up.
namespace {

FileSystemFaults::Mode g_mode = FileSystemFaults::Mode::Count;
// Tested first in each replacement, so that calls made while unarmed go straight to the kernel.
bool g_armed = false;
// Counting starts at 1, so 0 matches no step and everything is merely recorded.
int g_at = 0;
int g_count = 0;
// A pointer needs no constructor to run, and calls may arrive before main. It stays null until the
// first arm().
std::vector<FileSystemFaults::Step> *g_steps = nullptr;

// Turns a descriptor and a name into a readable path through /proc: with the descriptor open on
// /tmp/t, "a" gives "/tmp/t/a", and a null name gives "/tmp/t". Names relative to the current
// directory stay as they are.
std::string pathAt(int folderFd, const char *name)
{
    if (!name)
        name = "";
    if (name[0] == '/' || folderFd == AT_FDCWD)
        return name;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", folderFd);
    char folder[PATH_MAX];
    // readlink adds no terminating zero, so the returned length marks the end; a failure leaves
    // the folder part empty.
    const ssize_t length = readlink(link, folder, sizeof folder - 1);
    return std::string(folder, length > 0 ? size_t(length) : 0) + (name[0] ? "/" : "") + name;
}

// True when the call is to fail. Called only while armed: before main, nothing may allocate.
bool step(const char *call, std::string path, std::string target = {})
{
    g_armed = false; // what is called from here is not itself a step
    g_steps->push_back({call, std::move(path), std::move(target)});
    const bool hit = ++g_count == g_at;
    // The kill comes before the system call, so the disk shows the earlier steps but not this one,
    // and no destructor gets to tidy up.
    if (hit && g_mode == FileSystemFaults::Mode::Kill)
        raise(SIGKILL);
    g_armed = true;
    if (hit && g_mode == FileSystemFaults::Mode::Fail) {
        // Set last, because the recording above may change errno.
        errno = EIO;
        return true;
    }
    return false;
}

// O_TMPFILE includes the O_DIRECTORY bit, so it is compared as a whole; otherwise opening a folder
// for reading would count as writing.
bool writes(int flags)
{
    return (flags & (O_CREAT | O_TRUNC | O_WRONLY | O_RDWR)) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// Keeps output to terminals and pipes from being counted as steps.
bool isRegular(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

namespace FileSystemFaults {

void arm(Mode mode, int at)
{
    static std::vector<Step> steps;
    steps.clear();
    g_steps = &steps;
    g_mode = mode;
    g_at = at;
    g_count = 0;
    // Set last, when the list and the counters are ready for step() to use.
    g_armed = true;
}

std::vector<Step> disarm()
{
    g_armed = false;
    return g_steps ? *g_steps : std::vector<Step>{};
}

} // namespace FileSystemFaults

// The sanitizers call some of these before they have set themselves up.
#define BEFORE_SANITIZERS __attribute__((no_sanitize("address", "undefined")))

extern "C" {

BEFORE_SANITIZERS int rename(const char *from, const char *to)
{
    if (g_armed && step("rename", pathAt(AT_FDCWD, from), pathAt(AT_FDCWD, to)))
        return -1;
    return int(syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

BEFORE_SANITIZERS int renameat(int fromFd, const char *from, int toFd, const char *to)
{
    if (g_armed && step("rename", pathAt(fromFd, from), pathAt(toFd, to)))
        return -1;
    return int(syscall(SYS_renameat, fromFd, from, toFd, to));
}

BEFORE_SANITIZERS int renameat2(int fromFd, const char *from, int toFd, const char *to, unsigned int flags)
{
    if (g_armed && step("rename", pathAt(fromFd, from), pathAt(toFd, to)))
        return -1;
    return int(syscall(SYS_renameat2, fromFd, from, toFd, to, flags));
}

BEFORE_SANITIZERS int mkdir(const char *path, mode_t mode)
{
    if (g_armed && step("mkdir", pathAt(AT_FDCWD, path)))
        return -1;
    return int(syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

BEFORE_SANITIZERS int mkdirat(int fd, const char *path, mode_t mode)
{
    if (g_armed && step("mkdir", pathAt(fd, path)))
        return -1;
    return int(syscall(SYS_mkdirat, fd, path, mode));
}

BEFORE_SANITIZERS int unlink(const char *path)
{
    if (g_armed && step("unlink", pathAt(AT_FDCWD, path)))
        return -1;
    return int(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

BEFORE_SANITIZERS int unlinkat(int fd, const char *path, int flags)
{
    // Recorded under the same name as rmdir() or unlink(), so a test need not know which variant
    // was called.
    if (g_armed && step(flags & AT_REMOVEDIR ? "rmdir" : "unlink", pathAt(fd, path)))
        return -1;
    return int(syscall(SYS_unlinkat, fd, path, flags));
}

BEFORE_SANITIZERS int rmdir(const char *path)
{
    if (g_armed && step("rmdir", pathAt(AT_FDCWD, path)))
        return -1;
    return int(syscall(SYS_unlinkat, AT_FDCWD, path, AT_REMOVEDIR));
}

BEFORE_SANITIZERS int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = va_arg(arguments, mode_t);
    va_end(arguments);
    if (g_armed && writes(flags) && step("open", pathAt(AT_FDCWD, path)))
        return -1;
    return int(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

BEFORE_SANITIZERS int openat(int fd, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = va_arg(arguments, mode_t);
    va_end(arguments);
    if (g_armed && writes(flags) && step("open", pathAt(fd, path)))
        return -1;
    return int(syscall(SYS_openat, fd, path, flags, mode));
}

// Code built for large files calls these names instead. Sharing the body keeps such opens in the
// count, recorded as "open".
int open64(const char *path, int flags, ...) __attribute__((alias("open")));
int openat64(int fd, const char *path, int flags, ...) __attribute__((alias("openat")));

BEFORE_SANITIZERS ssize_t write(int fd, const void *bytes, size_t size)
{
    if (g_armed && isRegular(fd) && step("write", pathAt(fd, nullptr)))
        return -1;
    return syscall(SYS_write, fd, bytes, size);
}

BEFORE_SANITIZERS int fsync(int fd)
{
    if (g_armed && step("fsync", pathAt(fd, nullptr)))
        return -1;
    return int(syscall(SYS_fsync, fd));
}

BEFORE_SANITIZERS int fdatasync(int fd)
{
    // Recorded as an fsync too, though the kernel still gets the call that was made.
    if (g_armed && step("fsync", pathAt(fd, nullptr)))
        return -1;
    return int(syscall(SYS_fdatasync, fd));
}

BEFORE_SANITIZERS int syncfs(int fd)
{
    // The path is only the descriptor's own, while the sync covers the whole file system it lies
    // on.
    if (g_armed && step("syncfs", pathAt(fd, nullptr)))
        return -1;
    return int(syscall(SYS_syncfs, fd));
}

} // extern "C"
