/*
 * Turns a host name and port into a list of addresses ready for connect(). resolveSocketEndpoints
 * answers reserved names itself, looks numeric addresses up on the calling thread, and sends other
 * names through runLookupWithin, because getaddrinfo() blocks without a time-out of its own. The
 * detached worker and the waiting caller meet in a PendingLookup, whose mutex guards the result.
 */
#include "SocketEndpoint.h"

#include "SocketError.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace Zovt::Platform {

bool isNumericHost(const QString &host)
{
    const QByteArray bytes = host.toLatin1();
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, bytes.constData(), buffer) == 1 ||
           inet_pton(AF_INET6, bytes.constData(), buffer) == 1;
}

namespace {

Result<QList<SocketEndpoint>> lookUp(const QByteArray &host, quint16 port, bool numeric)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo() may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV | (numeric ? AI_NUMERICHOST : 0);
    addrinfo *list = nullptr;
    // Cleared so that the errno passed on with a failure is not left over from an earlier call.
    errno = 0;
    const int rc = getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &list);
    if (rc != 0)
        return resolverError(rc, errno);

    QList<SocketEndpoint> endpoints;
    for (const addrinfo *ai = list; ai; ai = ai->ai_next) {
        // An address that does not fit the storage is skipped, or the copy below would write past
        // it.
        if (ai->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        SocketEndpoint endpoint;
        std::memcpy(&endpoint.address, ai->ai_addr, ai->ai_addrlen);
        endpoint.length = ai->ai_addrlen;
        endpoint.family = ai->ai_family;
        char text[NI_MAXHOST] = {};
        // If this fails the text stays empty, but the endpoint is still returned.
        if (getnameinfo(ai->ai_addr, ai->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
            endpoint.text = QString::fromLatin1(text);
        endpoints.append(endpoint);
    }
    freeaddrinfo(list);
    if (endpoints.isEmpty())
        return resolverError(EAI_NODATA);
    return endpoints;
}

// Shared between the caller and the worker, so an abandoned worker still has somewhere to write.
struct PendingLookup
{
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<QList<SocketEndpoint>>> result;
};

} // namespace

Result<QList<SocketEndpoint>> runLookupWithin(SocketLookup lookup, std::chrono::milliseconds timeout,
                                              WaitPump *pump)
{
    auto pending = std::make_shared<PendingLookup>();
    try {
        // The thread holds its own reference to `pending` and owns the lookup, so both live until
        // it ends, even when the caller has long returned.
        std::thread([pending, lookup = std::move(lookup)] {
            Result<QList<SocketEndpoint>> result = lookup();
            const std::lock_guard lock(pending->mutex);
            pending->result.emplace(std::move(result));
            pending->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        // The thread could not be started, so nothing will ever fill in the result.
        return socketError(EAGAIN);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(pending->mutex);
    // Testing the result rather than the wake-up covers a worker that finishes before the wait
    // begins, as well as spurious wake-ups.
    while (!pending->result) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return resolverError(EAI_AGAIN);
        // With a pump the sleep is cut into slices, but never goes past the deadline.
        pending->done.wait_until(lock, pump ? std::min(deadline, now + WaitSlice) : deadline);
        if (pending->result)
            break;
        // The worker must be free to finish while the caller is pumped.
        lock.unlock();
        const bool goOn = keepWaiting(pump);
        lock.lock();
        // When the pump gives up, this holds even if the result arrived while the lock was
        // released.
        if (!goOn)
            return socketError(ECANCELED);
    }
    return std::move(*pending->result);
}

Result<QList<SocketEndpoint>> resolveSocketEndpoints(const QString &host, quint16 port,
                                                     std::chrono::milliseconds timeout, WaitPump *pump)
{
    // Only this check drops a final dot, so that "foo.invalid." is caught too; the lookup gets the
    // host as it was given.
    QString name = host;
    if (name.endsWith(u'.'))
        name.chop(1);
    if (name.compare(u"invalid", Qt::CaseInsensitive) == 0 || name.endsWith(u".invalid", Qt::CaseInsensitive))
        return resolverError(EAI_NONAME);
    // A numeric address never asks a name service, so it needs no thread.
    if (isNumericHost(host))
        return lookUp(host.toLatin1(), port, true);
    // The lambda keeps its own copy of the host, since an abandoned lookup may outlive the
    // caller's string.
    return runLookupWithin([host = host.toUtf8(), port] { return lookUp(host, port, false); }, timeout, pump);
}

} // namespace Zovt::Platform
