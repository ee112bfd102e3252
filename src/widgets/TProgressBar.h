#pragma once

#include <QElapsedTimer>
#include <QProgressBar>

#include <optional>

// A progress bar that follows a transfer the way the window's design expects: a new maximum keeps the
// position, an unknown length (maximum 0) shows an empty bar, and while the event loop is blocked the
// bar repaints no more often than a screen shows frames.
class TProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;

    // The position stays, lowered to the new maximum where it lies above it.
    void setMaximumKeepingPosition(int maximum);
    // Clamped to the range.
    void setPosition(int position);
    // The last position set, shown or not yet.
    int position() const;
    // Paints the current state now, however recent the last paint.
    void repaintNow();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    template <typename Change> void changeQuietly(Change change);
    void repaintAtFrameRate();
    void takePosition();

    QElapsedTimer m_sinceRepaint;
    // A position that came between two frames: the bar takes it when it is painted next.
    std::optional<int> m_position;
};
