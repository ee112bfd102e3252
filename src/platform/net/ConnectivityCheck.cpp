/*
 * Tries a plain TCP connect to a URL's host: the address is parsed, the host looked up and the
 * endpoints tried in turn until one connects, all against one deadline.
 */
#include "ConnectivityCheck.h"

#include "HttpRequestBuilder.h"
#include "SocketConnection.h"
#include "SocketEndpoint.h"

namespace Zovt::Platform {

bool checkConnection(const QString &url, std::chrono::milliseconds timeout, WaitPump *pump)
{
    const Result<HttpAddress> address = parseHttpAddress(url);
    if (!address)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const Result<QList<SocketEndpoint>> endpoints =
        resolveSocketEndpoints(address.value().host, address.value().port, timeout, pump);
    if (!endpoints)
        return false;

    for (const SocketEndpoint &endpoint : endpoints.value()) {
        // Time spent on the lookup and on earlier endpoints is gone: of 10 s, a 4 s lookup leaves
        // at most 6 s.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        SocketConnection connection;
        connection.setWaitPump(pump);
        if (connection.connectTo(endpoint, left))
            return true;
    }
    return false;
}

} // namespace Zovt::Platform
