/*
 * Checks checkConnection against a live local server, then against a refused port, an unresolvable
 * host name and an ftp URL.
 */
#include "ClosedPort.h"
#include "ScriptedServer.h"

#include "platform/net/ConnectivityCheck.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Zovt::Platform;
using namespace std::chrono_literals;

namespace {

TEST(ConnectivityCheck, TrueOnlyWhenATcpConnectionSucceeds)
{
    Zovt::Test::ScriptedServer server;
    EXPECT_TRUE(checkConnection(server.url(QStringLiteral("/?qq=check")), 2s));
    // Nothing is sent: the server saw a connection but no request.
    for (int i = 0; i < 100 && server.connectionCount() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    // The client may return before the server has counted the connection, so the loop above polls
    // for up to about one second (100 times 10 ms).
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_TRUE(server.requests().isEmpty());

    ClosedPort closed;
    EXPECT_FALSE(checkConnection(QStringLiteral("http://127.0.0.1:%1/").arg(closed.port()), 2s));
    // The .invalid top-level domain is reserved, so this fails at name lookup.
    EXPECT_FALSE(checkConnection(QStringLiteral("http://nohost.invalid/"), 2s));
    EXPECT_FALSE(checkConnection(QStringLiteral("ftp://127.0.0.1/"), 2s));
}

} // namespace
