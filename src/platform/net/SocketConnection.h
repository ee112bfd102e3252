#pragma once

#include "ByteChannel.h"

namespace Zovt::Platform {

// A blocking-style TCP connection over a non-blocking POSIX socket: every wait is a poll() with a
// time-out, and failures carry the system's error number. Needs no event loop; with a wait pump,
// waits are sliced and pumped, and every read pumps first.
class SocketConnection : public ByteChannel
{
public:
    SocketConnection() = default;
    ~SocketConnection() override;
    SocketConnection(const SocketConnection &) = delete;
    SocketConnection &operator=(const SocketConnection &) = delete;

    Result<void> connectTo(const SocketEndpoint &endpoint, std::chrono::milliseconds timeout) override;
    Result<void> sendAll(QByteArrayView data, std::chrono::milliseconds timeout) override;
    Result<qsizetype> receive(char *buffer, qsizetype capacity, std::chrono::milliseconds timeout) override;

    bool idleAndUsable() const override;
    bool isOpen() const override { return m_fd >= 0; }
    void close() override;
    int lastError() const override { return m_lastError; }
    void setWaitPump(WaitPump *pump) override { m_pump = pump; }

private:
    Error fail(int errorNumber);

    int m_fd = -1;
    int m_lastError = 0;
    WaitPump *m_pump = nullptr;
};

} // namespace Zovt::Platform
