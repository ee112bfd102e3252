#pragma once

#include "Result.h"

#include <QList>
#include <QString>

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

// Blocking lookup (getaddrinfo). Names under the reserved "invalid" domain fail at once without a query.
Result<QList<SocketEndpoint>> resolveSocketEndpoints(const QString &host, quint16 port);

} // namespace Zovt::Platform
