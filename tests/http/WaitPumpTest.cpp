/*
 * Runs three waits, two HTTP fetches from a scripted server and one name lookup, with a pump that
 * gives up after 300 ms. They must end with the same cancel error, shortly after that moment, and
 * must have called the pump steadily until then.
 */
#include "GivingUpPump.h"
#include "QtPrinting.h"
#include "ScriptedServer.h"

#include "platform/net/HttpClient.h"
#include "platform/net/SocketEndpoint.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>

using namespace Zovt::Platform;
using Zovt::Test::GivingUpPump;
using Zovt::Test::ScriptedServer;
using namespace std::chrono_literals;

namespace {

std::function<Result<void>(WaitPump &)> fetchingFrom(const ScriptedServer::Answer &answer)
{
    // The answer is copied into the closure, and a new server and client are made when it runs.
    // The client is gone before the function returns, so its pointer to the pump does not outlive
    // the pump.
    return [answer](WaitPump &pump) -> Result<void> {
        ScriptedServer server({answer});
        HttpClient client;
        client.setWaitPump(&pump);
        const Result<QByteArray> got = client.get(server.url());
        return got ? Result<void>() : got.error();
    };
}

// Each wait of a fetch is pumped while it lasts (every slice, at most 100 ms apart even on a busy
// machine), and ends soon after the first pump that gives up, long before any time-out.
TEST(WaitPump, EveryWaitOfAFetchIsPumpedAndEndsWhenThePumpGivesUp)
{
    ScriptedServer::Answer silent = ScriptedServer::reply("HTTP/1.1 200 OK", "body");
    silent.stallAfter = 0;
    ScriptedServer::Answer dripping = ScriptedServer::reply("HTTP/1.1 200 OK", QByteArray(100, 'x'));
    dripping.pieceSize = 1;
    dripping.pieceDelay = 1s;
    // The last 90 bytes are to come singly, 1 s apart, about 90 s in all. The wait that gets
    // cancelled is then one in the middle of a body.
    dripping.piecesFrom = dripping.bytes.size() - 90;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();

    struct Case
    {
        const char *what;
        std::function<Result<void>(WaitPump &)> wait;
    };
    const Case cases[] = {
        {"a server that never answers", fetchingFrom(silent)},
        {"a body that drips", fetchingFrom(dripping)},
        {"a name lookup that hangs",
         [&](WaitPump &pump) -> Result<void> {
             // The inner lambda holds its own copy of `released`, because the lookup may still be
             // blocked when this case has returned. Its 30 s are far beyond the 300 ms, so a
             // time-out cannot pass for a cancel.
             const auto got = runLookupWithin(
                 [released]() -> Result<QList<SocketEndpoint>> {
                     released.wait();
                     return QList<SocketEndpoint>{};
                 },
                 30s, &pump);
             return got ? Result<void>() : got.error();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new pump for each case, so that times and counts start afresh.
        GivingUpPump pump(300ms);
        const Result<void> waited = c.wait(pump);
        ASSERT_FALSE(waited.ok());
        EXPECT_EQ(waited.error().message, QStringLiteral("Socket Error # 125\nOperation canceled"));
        EXPECT_LT(pump.elapsedMs(), 300 + 150);
        EXPECT_GE(pump.calls(), 10);
        EXPECT_LE(pump.longestGapMs(), 100);
    }
    // Lets the abandoned lookup end.
    release.set_value();
}

} // namespace
