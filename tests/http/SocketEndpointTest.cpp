/*
 * Checks that a name lookup ends when its time is up, and that a lookup finishing earlier hands
 * its own result through. The first test puts a blocking function in place of the resolver and
 * holds it with a promise; the second also asks the system's resolver.
 */
#include "QtPrinting.h"

#include "platform/net/SocketEndpoint.h"

#include <gtest/gtest.h>

#include <future>

using namespace Zovt::Platform;
using namespace std::chrono_literals;

namespace {

TEST(SocketEndpoint, AbandonsALookupThatOverrunsItsTime)
{
    // The share() makes the captured future copyable, and with it the lambda; a plain future would
    // make it movable only.
    std::promise<void> release;
    std::promise<void> finished;
    const Result<QList<SocketEndpoint>> result = runLookupWithin(
        [wait = release.get_future().share(), &finished]() -> Result<QList<SocketEndpoint>> {
            wait.wait(); // a resolver that does not answer
            finished.set_value();
            return QList<SocketEndpoint>{SocketEndpoint{}};
        },
        50ms);
    // Returned while the lookup still hangs: it is only let go now.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message,
              QStringLiteral("Socket Error # -3\nTemporary failure in name resolution"));
    // The abandoned lookup still refers to `finished` in this function, so the test lets it go and
    // waits for its signal before leaving.
    release.set_value();
    finished.get_future().wait();
}

TEST(SocketEndpoint, ResolvesWithinTheTime)
{
    const Result<QList<SocketEndpoint>> quick = runLookupWithin(
        [] { return Result<QList<SocketEndpoint>>(Error{QStringLiteral("own error")}); }, 10s);
    ASSERT_FALSE(quick.ok());
    EXPECT_EQ(quick.error().message, QStringLiteral("own error"));

    const Result<QList<SocketEndpoint>> local =
        resolveSocketEndpoints(QStringLiteral("localhost"), 8080, 10s);
    ASSERT_TRUE(local.ok()) << local.error().message.toStdString();
    ASSERT_FALSE(local.value().isEmpty());
    // Zero time is enough for a numeric address, as no name has to be looked up.
    const Result<QList<SocketEndpoint>> numeric =
        resolveSocketEndpoints(QStringLiteral("127.0.0.1"), 80, 0ms);
    ASSERT_TRUE(numeric.ok());
    // value(0) yields a default endpoint if the list is empty, so the comparison fails instead of
    // reading past the end.
    EXPECT_EQ(numeric.value().value(0).text, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(resolveSocketEndpoints(QStringLiteral("nohost.invalid"), 80, 10s).error().message,
              QStringLiteral("Socket Error # -2\nHost not found"));
}

} // namespace
