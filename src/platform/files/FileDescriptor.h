/*
 * Passes a descriptor from owner to owner by move, leaving -1 behind, so that a single object
 * closes it.
 */
#pragma once

#include <utility>

#include <unistd.h>

namespace Zovt::Platform {

// Owns an open descriptor and closes it when it goes.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(other.release()) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        // release() empties the source first, so moving an object onto itself closes nothing and
        // puts the same descriptor back.
        reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() { reset(); }

    // Only lends the descriptor: the caller must not close it. release() is the way to take it
    // over.
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

} // namespace Zovt::Platform
