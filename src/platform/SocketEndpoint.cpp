/*
 * Turns a host name and port into socket addresses that are ready to connect to, through the
 * system's blocking resolver. Each failure goes through resolverError, so a list handed back holds
 * at least one endpoint.
 */
#include "SocketEndpoint.h"

#include "SocketError.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace Zovt::Platform {

bool isNumericHost(const QString &host)
{
    const QByteArray bytes = host.toLatin1();
    // Sized for the larger IPv6 address, since both attempts write here; the parsed bytes
    // themselves are not used.
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, bytes.constData(), buffer) == 1 ||
           inet_pton(AF_INET6, bytes.constData(), buffer) == 1;
}

Result<QList<SocketEndpoint>> resolveSocketEndpoints(const QString &host, quint16 port)
{
    QString name = host;
    // A fully qualified name may end in a dot: "host.invalid." becomes "host.invalid" and is
    // caught below. The lookup itself still gets the host as passed in.
    if (name.endsWith(u'.'))
        name.chop(1);
    if (name.compare(u"invalid", Qt::CaseInsensitive) == 0 || name.endsWith(u".invalid", Qt::CaseInsensitive))
        return resolverError(EAI_NONAME);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV | (isNumericHost(host) ? AI_NUMERICHOST : 0);
    addrinfo *list = nullptr;
    // Cleared so that the value handed on with a failure is not left over from an earlier call.
    errno = 0;
    const int rc =
        getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &list);
    if (rc != 0)
        return resolverError(rc, errno);

    QList<SocketEndpoint> endpoints;
    for (const addrinfo *ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        SocketEndpoint endpoint;
        std::memcpy(&endpoint.address, ai->ai_addr, ai->ai_addrlen);
        endpoint.length = ai->ai_addrlen;
        endpoint.family = ai->ai_family;
        char text[NI_MAXHOST] = {};
        // An address that cannot be written as text is still kept, with text left empty.
        if (getnameinfo(ai->ai_addr, ai->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
            endpoint.text = QString::fromLatin1(text);
        endpoints.append(endpoint);
    }
    freeaddrinfo(list);
    if (endpoints.isEmpty())
        return resolverError(EAI_NODATA);
    return endpoints;
}

} // namespace Zovt::Platform
