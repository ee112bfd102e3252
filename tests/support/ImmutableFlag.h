#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

// A file marked immutable (chattr +i) for as long as this lives, wherever it is moved meanwhile:
// not even root may delete it.
class ImmutableFlag
{
public:
    explicit ImmutableFlag(const QByteArray &path)
        : m_fd(open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC))
    {
        m_error = m_fd < 0 ? errno : set(true);
    }
    ImmutableFlag(ImmutableFlag &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)), m_error(std::exchange(other.m_error, EBADF))
    {
    }
    ImmutableFlag &operator=(ImmutableFlag &&) = delete;
    ~ImmutableFlag()
    {
        if (m_error == 0)
            set(false);
        if (m_fd >= 0)
            close(m_fd);
    }

    // Empty when the file is marked; else the system's reason (a file system without the flag).
    QString error() const
    {
        return m_error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(m_error));
    }

private:
    int set(bool on) const
    {
        int flags = 0;
        if (ioctl(m_fd, FS_IOC_GETFLAGS, &flags) != 0)
            return errno;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        return ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0 ? 0 : errno;
    }

    int m_fd;
    int m_error = EBADF;
};
