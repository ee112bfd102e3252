#pragma once

#include "platform/Result.h"
#include "platform/WaitPump.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>

#include <sys/socket.h>

namespace Zovt::Platform {

// One address a host name resolved to, ready for connect().
struct SocketEndpoint
{
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = 0;
    QString text; // numeric form, e.g. "127.0.0.1"
};

// True for an IPv4 or IPv6 literal, which resolves without asking any name service.
bool isNumericHost(const QString &host);

// Looks the host up (getaddrinfo), waiting at most `timeout`; a lookup that takes longer fails as a
// temporary failure of name resolution. Names under the reserved "invalid" domain fail at once
// without a query. The wait is pumped like a socket's.
Result<QList<SocketEndpoint>> resolveSocketEndpoints(const QString &host, quint16 port,
                                                     std::chrono::milliseconds timeout,
                                                     WaitPump *pump = nullptr);

using SocketLookup = std::function<Result<QList<SocketEndpoint>>()>;

// Runs a blocking lookup on a thread of its own and waits at most `timeout` for it. A lookup that
// overruns, or whose wait the pump gives up, is abandoned: it finishes on its own later and its
// result is dropped.
Result<QList<SocketEndpoint>> runLookupWithin(SocketLookup lookup, std::chrono::milliseconds timeout,
                                              WaitPump *pump = nullptr);

} // namespace Zovt::Platform
