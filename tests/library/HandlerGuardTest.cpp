#include "platform/HandlerGuard.h"

#include "platform/Failure.h"

#include "../window/TestApplication.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using Zovt::Platform::HandlerGuard;

namespace {

class Recorder : public QObject
{
public:
    explicit Recorder(QStringList &log) : m_log(log) {}
    void clicked() { m_log.append(QStringLiteral("clicked")); }
    void valueChanged(int value) { m_log.append(QString::number(value)); }

private:
    QStringList &m_log;
};

} // namespace

// What proves the window's commands out of a wait: a handler asked for inside one runs only from
// the event loop once the wait and the handler around it are over, with its arguments, in order.
TEST(HandlerGuardTest, HandlersAskedForInsideAWaitRunAfterItInOrder)
{
    const HandlerGuard guard(testErrorBox());
    QStringList log;
    Recorder recorder(log);
    auto gone = std::make_unique<Recorder>(log);
    QPushButton button;
    QSpinBox spin;
    QObject::connect(&button, &QPushButton::clicked, &recorder, guard(&recorder, &Recorder::clicked));
    QObject::connect(&spin, &QSpinBox::valueChanged, &recorder, guard(&recorder, &Recorder::valueChanged));
    QObject::connect(&spin, &QSpinBox::valueChanged, gone.get(), guard(gone.get(), &Recorder::valueChanged));

    guard.run([&] {
        {
            const HandlerGuard::WaitScope waiting(guard);
            EXPECT_TRUE(guard.insideWait());
            spin.setValue(1);
            button.click();
            spin.setValue(2);
            QCoreApplication::processEvents();
            EXPECT_TRUE(log.isEmpty()) << "ran inside the wait";
        }
        EXPECT_FALSE(guard.insideWait());
        QCoreApplication::processEvents();
        EXPECT_TRUE(log.isEmpty()) << "ran inside the command that waited";
    });
    gone.reset();
    EXPECT_TRUE(log.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(log, (QStringList{QStringLiteral("1"), QStringLiteral("clicked"), QStringLiteral("2")}));

    // Outside any wait a handler runs at once, as ever.
    button.click();
    EXPECT_EQ(log.size(), 4);
    EXPECT_TRUE(takeErrorReports().isEmpty());
}

// A call held during a wait belongs to its object: one destroyed before the wait ends never runs,
// and nothing of it is touched again.
TEST(HandlerGuardTest, AHeldCallOfAnObjectDestroyedDuringTheWaitIsDropped)
{
    const HandlerGuard guard(testErrorBox());
    QStringList log;
    Recorder kept(log);
    auto doomed = std::make_unique<Recorder>(log);
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, doomed.get(), guard(doomed.get(), &Recorder::clicked));
    QObject::connect(&button, &QPushButton::clicked, &kept, guard(&kept, &Recorder::clicked));

    guard.run([&] {
        const HandlerGuard::WaitScope waiting(guard);
        button.click();
        doomed.reset();
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(log, QStringList{QStringLiteral("clicked")});
    EXPECT_TRUE(takeErrorReports().isEmpty());
}

// A refusal the program expects goes where the window words it; every other error to the box.
TEST(HandlerGuardTest, RefusalsGoToTheirReportAndErrorsToTheBox)
{
    using Zovt::Platform::Error;
    using Zovt::Platform::ErrorKind;
    using Zovt::Platform::Failure;
    HandlerGuard guard(testErrorBox());
    QList<ErrorKind> refusals;
    guard.run([] { throw Failure(Error{QStringLiteral("not yet"), ErrorKind::UpdateRunning}); });
    EXPECT_EQ(takeErrorReports(), QStringList{QStringLiteral("not yet.")}) << "no refusal report set";

    guard.setRefusalReport([&](const Error &refusal) { refusals.append(refusal.kind); });
    guard.run([] { throw Failure(Error{QStringLiteral("full"), ErrorKind::NoRoom, 10, 5}); });
    guard.run([] { throw Failure(QStringLiteral("Cannot open file")); });
    EXPECT_EQ(refusals, QList<ErrorKind>{ErrorKind::NoRoom});
    EXPECT_EQ(takeErrorReports(), QStringList{QStringLiteral("Cannot open file.")});

    guard.setRefusalReport([](const Error &) { throw std::runtime_error("cannot word it"); });
    guard.run([] { throw Failure(Error{QStringLiteral("replaced"), ErrorKind::FolderReplaced}); });
    EXPECT_EQ(takeErrorReports(), QStringList{QStringLiteral("replaced.")});
}
