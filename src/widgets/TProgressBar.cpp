#include "TProgressBar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

#include <algorithm>

namespace {
constexpr qint64 FrameNs = 1'000'000'000 / 60;
}

void TProgressBar::setMaximumKeepingPosition(int maximum)
{
    takePosition();
    changeQuietly([&] {
        if (value() > maximum)
            setValue(maximum);
        // Only a value outside the range resets the bar, and the value now lies inside it.
        setRange(minimum(), maximum);
    });
    repaintAtFrameRate();
}

// A transfer reports far more often than a screen shows frames, and QProgressBar asks the style
// whether to repaint on every new value: between frames the position only waits for the next paint.
void TProgressBar::setPosition(int position)
{
    m_position = std::clamp(position, minimum(), maximum());
    repaintAtFrameRate();
}

int TProgressBar::position() const
{
    return m_position.value_or(value());
}

void TProgressBar::repaintNow()
{
    takePosition();
    m_sinceRepaint.start();
    repaint();
}

// QProgressBar repaints at once on every visible step; the caller decides when to paint instead.
template <typename Change> void TProgressBar::changeQuietly(Change change)
{
    const bool enabled = updatesEnabled();
    setUpdatesEnabled(false);
    change();
    setUpdatesEnabled(enabled);
}

void TProgressBar::repaintAtFrameRate()
{
    if (m_sinceRepaint.isValid() && m_sinceRepaint.nsecsElapsed() < FrameNs)
        update();
    else
        repaintNow();
}

void TProgressBar::takePosition()
{
    if (!m_position)
        return;
    const int position = *m_position;
    m_position.reset();
    changeQuietly([&] { setValue(position); });
}

void TProgressBar::paintEvent(QPaintEvent *)
{
    takePosition();
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    // An empty range is drawn as an empty bar, not as a busy indicator.
    if (option.minimum == option.maximum) {
        option.maximum = option.minimum + 1;
        option.progress = option.minimum;
    }
    painter.drawControl(QStyle::CE_ProgressBar, option);
}
