/*
 * Tests the final form of an error text and the path from a throwing slot to a report. Handlers
 * are connected through HandlerGuard, throw when a widget signals, and the reports collected
 * meanwhile are fetched with takeErrorReports.
 */
#include "platform/ErrorBox.h"
#include "platform/Failure.h"
#include "platform/HandlerGuard.h"

#include "../window/TestApplication.h"

#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ErrorReportTest, AppendsAFullStopAfterCharactersThatSortAfterIt)
{
    // Only a last character with a code above that of the full stop (46) gets one added: "7" is
    // 55, while a blank is 32 and a comma 44. Empty text stays empty.
    const std::pair<QString, QString> cases[] = {
        {u"HTTP/1.1 404 Not Found"_s, u"HTTP/1.1 404 Not Found."_s},
        {u"Connection Closed Gracefully."_s, u"Connection Closed Gracefully."_s},
        {u"ends in 7"_s, u"ends in 7."_s},
        {u"ends in a blank "_s, u"ends in a blank "_s},
        {u"ends in a comma,"_s, u"ends in a comma,"_s},
        {u"中文"_s, u"中文."_s},
        {QString(), QString()},
    };
    for (const auto &[message, shown] : cases)
        EXPECT_EQ(Zovt::Platform::errorReportText(message), shown) << message.toStdString();
}

namespace {

class Thrower : public QObject
{
public:
    int m_runs = 0;
    void fail()
    {
        // Counted before the throw, so the run shows although the handler never returns normally.
        ++m_runs;
        throw Zovt::Platform::Failure(u"Cannot open file \"x\". Permission denied"_s);
    }
    void failOddly(int code)
    {
        ++m_runs;
        // An int carries no message, unlike a Failure, so the report expected for it is "Unknown
        // error."
        throw code;
    }
};

} // namespace

// The error is reported inside the connection, so Qt's own frames finish their work: the button
// is released and reacts to the next click.
TEST(ErrorReportTest, HandlerErrorsAreReportedBeforeControlReturnsToQt)
{
    const Zovt::Platform::HandlerGuard guard(testErrorBox());
    Thrower thrower;
    QPushButton button;
    QSpinBox spin;
    QObject::connect(&button, &QPushButton::clicked, &thrower, guard(&thrower, &Thrower::fail));
    QObject::connect(&spin, &QSpinBox::valueChanged, &thrower, guard(&thrower, &Thrower::failOddly));
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.isDown());
    QTest::mouseClick(&button, Qt::LeftButton);
    spin.setValue(3);
    // Two clicks and one change of the spin box from 0 to 3.
    EXPECT_EQ(thrower.m_runs, 3);
    EXPECT_EQ(takeErrorReports(),
              (QStringList{u"Cannot open file \"x\". Permission denied."_s,
                           u"Cannot open file \"x\". Permission denied."_s, u"Unknown error."_s}));
}
