/*
 * Runs real shell commands through runHidden, with GivingUpPump as both the pump and the
 * stopwatch. Each run gets a limit of 60 s, so the pump or the program decides the end, not the
 * timeout.
 */
#include "GivingUpPump.h"

#include "platform/ProcessStart.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace Zovt::Platform;
using Zovt::Test::GivingUpPump;
using namespace std::chrono_literals;

// The wait for a program is pumped; a pump that gives up ends the program at once, one that does
// not leaves its outcome as it was.
TEST(ProcessStartTest, APumpedWaitEndsTheProgramWhenThePumpGivesUp)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The shell writes its own process id, and exec then puts sleep in its place under the same
    // id, so the file names the program to be ended.
    const QStringList lingering{QStringLiteral("-c"), QStringLiteral("echo $$ > pid; exec sleep 20")};

    GivingUpPump impatient(300ms);
    const Result<ProcessOutcome> ended =
        runHidden(QStringLiteral("/bin/sh"), lingering, folder.path(), 60s, &impatient);
    ASSERT_TRUE(ended.ok()) << ended.error().message.toStdString();
    EXPECT_TRUE(ended.value().cancelled);
    EXPECT_FALSE(ended.value().finished);
    // The pump gives up at about 300 ms, which leaves 200 ms for ending the program.
    EXPECT_LT(impatient.elapsedMs(), 500);
    EXPECT_LE(impatient.longestGapMs(), 100);
    QFile pidFile(folder.filePath(QStringLiteral("pid")));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    // Signal 0 only asks whether the process exists; even one that has ended but was not yet
    // reaped would still answer.
    EXPECT_NE(::kill(pidFile.readAll().trimmed().toInt(), 0), 0) << "the program outlived the wait";

    GivingUpPump patient(60s);
    const Result<ProcessOutcome> done = runHidden(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.3; echo late >&2; exit 3")},
        folder.path(), 60s, &patient);
    ASSERT_TRUE(done.ok());
    EXPECT_FALSE(done.value().cancelled);
    EXPECT_TRUE(done.value().finished);
    EXPECT_EQ(done.value().exitCode, 3);
    EXPECT_EQ(done.value().errorOutput, "late\n");
    EXPECT_GE(patient.calls(), 5);
}
