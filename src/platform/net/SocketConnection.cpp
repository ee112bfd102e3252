/*
 * Drives a non-blocking TCP socket so that its calls behave like blocking ones with a time-out.
 * Sending and receiving try the system call first and go to waitFor only when it would block;
 * connecting waits there for the attempt to end. Failed calls go through fail(), which keeps the
 * error number for lastError() and builds the returned Error. The object owns one descriptor, with
 * -1 for none, and connectTo must succeed before data can be sent or received.
 */
#include "SocketConnection.h"

#include "SocketError.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace Zovt::Platform {

namespace {

// poll() takes a negative time-out as "wait forever", so an expired deadline has to become 0.
int pollTimeout(std::chrono::milliseconds timeout)
{
    return int(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX));
}

// 0 when the descriptor became ready, otherwise an errno (ETIMEDOUT when the time ran out,
// ECANCELED when the pump gave the wait up). With a pump the wait sleeps in slices.
int waitFor(int fd, short events, std::chrono::milliseconds timeout, WaitPump *pump)
{
    // The deadline is fixed once, so slices and interrupted polls do not lengthen the whole wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        pollfd p{fd, events, 0};
        // Adding 999 microseconds rounds up to a whole millisecond: 400 left become 1 ms rather
        // than 0, so the wait does not end early.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now() + std::chrono::microseconds(999));
        // Only a poll that covers all the time left may report ETIMEDOUT; after a shorter slice
        // the pump is heard and the loop goes on.
        const bool last = !pump || left <= WaitSlice;
        const int rc = poll(&p, 1, pollTimeout(last ? left : WaitSlice));
        if (rc > 0)
            return 0;
        if (rc == 0 && last)
            return ETIMEDOUT;
        if (rc < 0 && errno != EINTR)
            return errno;
        if (!keepWaiting(pump))
            return ECANCELED;
    }
}

} // namespace

SocketConnection::~SocketConnection()
{
    close();
}

void SocketConnection::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

Result<void> SocketConnection::connectTo(const SocketEndpoint &endpoint, std::chrono::milliseconds timeout)
{
    // The old connection is dropped first, so it is gone even if the new attempt fails.
    close();
    const int fd = ::socket(endpoint.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return fail(errno);

    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&endpoint.address), endpoint.length) != 0) {
        error = errno;
        // An interrupted connect() goes on in the background like one in progress, so both wait
        // for the socket to become writable instead of calling connect() again.
        if (error == EINPROGRESS || error == EINTR) {
            error = waitFor(fd, POLLOUT, timeout, m_pump);
            if (error == 0) {
                // Writable only means that the attempt has ended. SO_ERROR tells how, and puts 0
                // in `error` on success.
                socklen_t length = sizeof error;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            }
        }
    }
    if (error != 0) {
        ::close(fd);
        return fail(error);
    }
    m_fd = fd;
    return {};
}

Result<void> SocketConnection::sendAll(QByteArrayView data, std::chrono::milliseconds timeout)
{
    if (m_fd < 0)
        return fail(ENOTCONN);
    while (!data.isEmpty()) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an EPIPE error instead of a
        // SIGPIPE, which would end the process by default.
        const ssize_t sent = ::send(m_fd, data.data(), size_t(data.size()), MSG_NOSIGNAL);
        if (sent >= 0) {
            data = data.sliced(sent);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(errno);
        // The time-out starts anew with each wait, so it limits a single stall and not the whole
        // transfer.
        if (const int error = waitFor(m_fd, POLLOUT, timeout, m_pump); error != 0)
            return fail(error);
    }
    return {};
}

Result<qsizetype> SocketConnection::receive(char *buffer, qsizetype capacity,
                                            std::chrono::milliseconds timeout)
{
    if (m_fd < 0)
        return fail(ENOTCONN);
    // Every read first hears the caller, so a transfer that never waits still keeps it going.
    if (!keepWaiting(m_pump))
        return fail(ECANCELED);
    while (true) {
        const ssize_t received = ::recv(m_fd, buffer, size_t(capacity), 0);
        // 0 is passed on as a success and means that the peer has closed its sending side.
        if (received >= 0)
            return qsizetype(received);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(errno);
        if (const int error = waitFor(m_fd, POLLIN, timeout, m_pump); error != 0)
            return fail(error);
    }
}

Error SocketConnection::fail(int errorNumber)
{
    m_lastError = errorNumber;
    return socketError(errorNumber);
}

bool SocketConnection::idleAndUsable() const
{
    if (m_fd < 0)
        return false;
    // A poll without waiting must find nothing: on an idle connection, readable means either a
    // close or bytes nobody asked for, and both rule out reuse.
    pollfd p{m_fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

} // namespace Zovt::Platform
