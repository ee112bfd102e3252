#include "WindowFixture.h"

#include "platform/net/HttpClient.h"
#include "widgets/TProgressBar.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QTimer>

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using Zovt::Platform::HttpClient;
using Zovt::Platform::WorkMode;

namespace {

// Records what the progress bar showed each time it painted.
class PaintLog : public QObject
{
public:
    explicit PaintLog(TProgressBar *bar) : m_bar(bar) { bar->installEventFilter(this); }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted.push_back({m_bar->position(), m_bar->maximum()});
        return false;
    }

    struct Shown
    {
        int value;
        int maximum;
        // Needed for comparing the last entry with an expected pair.
        bool operator==(const Shown &) const = default;
    };
    std::vector<Shown> m_painted;

private:
    TProgressBar *m_bar;
};

} // namespace

// The window as the HTTP client's events drive it while a fetch blocks the event loop.
class TransferEventsTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        start();
        m_client = m_form->findChild<HttpClient *>(u"IdHTTP1"_s);
        ASSERT_NE(m_client, nullptr);
        m_bar = widget<TProgressBar>("ProgressBar1");
    }

    void begin(qint64 expected) { Q_EMIT m_client->workBegin(WorkMode::Read, expected); }
    void work(qint64 count) { Q_EMIT m_client->work(WorkMode::Read, count); }
    void end() { Q_EMIT m_client->workEnd(WorkMode::Read); }

    // The bar as the window starts, empty, and after a whole transfer of 1000 bytes, full.
    std::pair<QImage, QImage> emptyThenFull()
    {
        const QImage empty = m_bar->grab().toImage();
        begin(1000);
        work(1000);
        end();
        const QImage full = m_bar->grab().toImage();
        EXPECT_NE(full, empty);
        return {empty, full};
    }

    HttpClient *m_client = nullptr;
    TProgressBar *m_bar = nullptr;
};

TEST_F(TransferEventsTest, ANewMaximumKeepsThePositionUntilTheFirstProgress)
{
    begin(1000);
    work(800);
    end();
    ASSERT_EQ(m_bar->position(), 800);

    begin(5000);
    EXPECT_EQ(m_bar->maximum(), 5000);
    EXPECT_EQ(m_bar->position(), 800) << "kept from the last transfer";
    begin(300);
    EXPECT_EQ(m_bar->maximum(), 300);
    EXPECT_EQ(m_bar->position(), 300) << "lowered to the new maximum";
    work(120);
    EXPECT_EQ(m_bar->position(), 120);
    work(900);
    EXPECT_EQ(m_bar->position(), 300) << "never beyond the maximum";
    end();
    EXPECT_EQ(m_bar->position(), 300) << "the final state stays";
    EXPECT_EQ(m_bar->maximum(), 300);
}

TEST_F(TransferEventsTest, AnAnswerOfUnknownLengthShowsAnEmptyBar)
{
    const QImage empty = emptyThenFull().first;
    begin(0);
    EXPECT_EQ(m_bar->maximum(), 0);
    work(65536);
    EXPECT_EQ(m_bar->position(), 0);
    end();
    // Painted twice, some time apart: a busy indicator would move in between.
    const QImage shown = m_bar->grab().toImage();
    QTest::qWait(120);
    EXPECT_EQ(shown, empty);
    EXPECT_EQ(m_bar->grab().toImage(), empty);
}

// Between two frames a position waits for the next paint, which shows it, whoever asks for it.
TEST_F(TransferEventsTest, APositionSetBetweenFramesIsWhatTheNextPaintShows)
{
    const auto [empty, full] = emptyThenFull();
    begin(1000);
    work(0);
    EXPECT_EQ(m_bar->position(), 0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(m_bar)->valueInterface()->currentValue().toInt(), 0);
    EXPECT_EQ(m_bar->grab().toImage(), empty);
    work(1000);
    EXPECT_EQ(m_bar->grab().toImage(), full);
}

TEST_F(TransferEventsTest, ABlockedWindowPaintsTheBarAtDisplayRateAndAlwaysTheEnd)
{
    constexpr int Steps = 3000;
    constexpr qint64 Step = 32768;
    PaintLog log(m_bar);
    QElapsedTimer clock;
    clock.start();
    begin(Steps * Step);
    for (int step = 1; step <= Steps; ++step)
        work(step * Step);
    end();
    const double seconds = clock.nsecsElapsed() / 1e9;

    ASSERT_FALSE(log.m_painted.empty());
    EXPECT_LE(double(log.m_painted.size()), 2 + 62 * seconds) << "over " << seconds << " s";
    EXPECT_LT(log.m_painted.size(), std::size_t(Steps / 10));
    EXPECT_EQ(log.m_painted.back(), (PaintLog::Shown{int(Steps * Step), int(Steps * Step)}));
    EXPECT_EQ(m_bar->position(), int(Steps * Step));
}

TEST_F(TransferEventsTest, TheEndOfATransferArmsTheUnpackTimerForFiveSecondsOnce)
{
    auto *timer = m_form->findChild<QTimer *>(u"Timerjieyasuo"_s);
    begin(10);
    work(10);
    end();
    EXPECT_EQ(statusLine(), u"下载完毕,程序正在更新本地数据请稍后..."_s);
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5000);
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    EXPECT_GT(timer->remainingTime(), 4500);
    QTest::qWait(200);
    // After 200 ms the remaining time is clearly below 5000, so a restart by the second end()
    // would raise it above left.
    const int left = timer->remainingTime();
    end();
    EXPECT_LE(timer->remainingTime(), left) << "a second end does not restart the five seconds";
    // Stopped here so that the unpack stage does not run after the test.
    timer->stop();
}
