#include "platform/TerminationRequests.h"

#include <QCoreApplication>
#include <QList>

#include <gtest/gtest.h>

#include <csignal>

using Zovt::Platform::TerminationRequests;

// A logout's signals arrive as requests through the event loop instead of ending the process, and
// their former handling is back once the requests are no longer taken.
TEST(TerminationRequestsTest, SignalsBecomeRequestsWhileTheyAreTaken)
{
    struct sigaction before
    {
    };
    ::sigaction(SIGTERM, nullptr, &before);
    {
        TerminationRequests requests;
        QList<int> received;
        QObject::connect(&requests, &TerminationRequests::requested,
                         [&](int signal) { received.append(signal); });
        ::raise(SIGTERM);
        ::raise(SIGHUP);
        ::raise(SIGTERM);
        EXPECT_TRUE(received.isEmpty()) << "delivered inside the signal handler";
        QCoreApplication::processEvents();
        EXPECT_EQ(received, (QList<int>{SIGTERM, SIGHUP, SIGTERM}));
    }
    struct sigaction after
    {
    };
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}
