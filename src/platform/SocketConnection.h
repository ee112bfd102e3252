#pragma once

#include "Result.h"
#include "SocketEndpoint.h"

#include <QByteArrayView>

#include <chrono>

namespace Zovt::Platform {

// A blocking-style TCP connection over a non-blocking POSIX socket: every wait is a poll() with a
// time-out, and failures carry the system's error number. Needs no event loop.
class SocketConnection
{
public:
    SocketConnection() = default;
    ~SocketConnection();
    SocketConnection(const SocketConnection &) = delete;
    SocketConnection &operator=(const SocketConnection &) = delete;

    // Closes any previous connection first.
    Result<void> connectTo(const SocketEndpoint &endpoint, std::chrono::milliseconds timeout);
    Result<void> sendAll(QByteArrayView data, std::chrono::milliseconds timeout);
    // Waits at most `timeout` for data; 0 means the peer closed its side.
    Result<qsizetype> receive(char *buffer, qsizetype capacity, std::chrono::milliseconds timeout);

    // For an idle kept-alive connection: false once the peer closed or reset it (or sent stray bytes).
    bool idleAndUsable() const;
    bool isOpen() const { return m_fd >= 0; }
    void close();
    // The errno behind the last failed call.
    int lastError() const { return m_lastError; }

private:
    Error fail(int errorNumber);

    int m_fd = -1;
    int m_lastError = 0;
};

} // namespace Zovt::Platform
