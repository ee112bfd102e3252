#include "platform/ErrorBox.h"

#include "../window/TestApplication.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ErrorReportTest, AppendsAFullStopAfterCharactersThatSortAfterIt)
{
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
