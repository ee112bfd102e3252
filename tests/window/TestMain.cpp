/*
 * Starts the window test program and supplies the error box that the window reports to. Reports
 * pile up in one RecordingErrorBox, reached through a file-wide pointer, until a test takes them.
 */
#include "TestApplication.h"

#include "platform/ErrorBox.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

class RecordingErrorBox : public Zovt::Platform::ErrorBox
{
public:
    void show(const QString &caption, const QString &text) override
    {
        EXPECT_EQ(caption, QStringLiteral("ZOVT电视节目预告系统"));
        m_reports.append(text);
    }
    // Taking empties the list, so a second take returns only later reports.
    QStringList take() { return std::exchange(m_reports, {}); }

private:
    QStringList m_reports;
};

RecordingErrorBox *errorBox = nullptr;

} // namespace

QStringList takeErrorReports()
{
    return errorBox->take();
}

Zovt::Platform::ErrorBox &testErrorBox()
{
    return *errorBox;
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The window is driven, never looked at: no display is needed, also when tests are listed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the application, the box is destroyed after it and can still record while
    // the application shuts down.
    RecordingErrorBox box;
    errorBox = &box;
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("ZOVT电视节目预告系统"));
    return RUN_ALL_TESTS();
}
