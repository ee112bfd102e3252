#include "platform/TerminationRequests.h"

#include <QCoreApplication>
#include <QList>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>

using Zovt::Platform::TerminationRequests;

// A logout's signals and Ctrl+C arrive as requests through the event loop instead of ending the process, and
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
        ::raise(SIGINT);
        ::raise(SIGTERM);
        EXPECT_TRUE(received.isEmpty()) << "delivered inside the signal handler";
        QCoreApplication::processEvents();
        EXPECT_EQ(received, (QList<int>{SIGTERM, SIGHUP, SIGINT, SIGTERM}));
    }
    struct sigaction after
    {
    };
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A logout while an error box is open ends the program: the box closes with its window instead of
// holding the process until someone presses its button.
TEST(TerminationRequestsTest, ARequestClosesAnOpenModalBoxAndTheWindow)
{
    TerminationRequests requests;
    requests.closeWindowsOnRequest();
    QWidget window;
    window.show();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("caption"), QStringLiteral("text"), QMessageBox::Ok,
                    &window);
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    bool leftOpen = false;
    QTimer::singleShot(5000, &box, [&] {
        leftOpen = true;
        box.accept();
    });
    box.exec();
    EXPECT_FALSE(leftOpen) << "the box stayed open after the request";
    EXPECT_FALSE(window.isVisible());
}
