#pragma once

#include "SocketEndpoint.h"
#include "platform/Result.h"
#include "platform/WaitPump.h"

#include <QByteArrayView>

#include <chrono>

namespace Zovt::Platform {

// The connection HttpClient talks through: a TCP socket in the program, bytes held in memory where
// the reading of answers is tried on its own.
class ByteChannel
{
public:
    virtual ~ByteChannel() = default;

    // Closes any previous connection first.
    virtual Result<void> connectTo(const SocketEndpoint &endpoint, std::chrono::milliseconds timeout) = 0;
    virtual Result<void> sendAll(QByteArrayView data, std::chrono::milliseconds timeout) = 0;
    // Waits at most `timeout` for data; 0 means the peer closed its side.
    virtual Result<qsizetype> receive(char *buffer, qsizetype capacity,
                                      std::chrono::milliseconds timeout) = 0;

    // For an idle kept-alive connection: false once the peer closed or reset it (or sent stray bytes).
    virtual bool idleAndUsable() const = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // The errno behind the last failed call.
    virtual int lastError() const = 0;
    // Run between the slices of every wait; a pump that gives up ends the call with ECANCELED.
    virtual void setWaitPump(WaitPump *) {}
};

} // namespace Zovt::Platform
