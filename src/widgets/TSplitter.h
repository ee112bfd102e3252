#pragma once

#include <QSplitter>

// A splitter that snaps the control before a handle shut once that control is dragged narrower than
// minSize, and opens it again when the handle is dragged back past minSize.
class TSplitter : public QSplitter
{
    Q_OBJECT
    Q_PROPERTY(int minSize READ minSize WRITE setMinSize)

public:
    using QSplitter::QSplitter;

    int minSize() const { return m_minSize; }
    void setMinSize(int minSize) { m_minSize = minSize; }

protected:
    QSplitterHandle *createHandle() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int along(const QPoint &point) const { return orientation() == Qt::Horizontal ? point.x() : point.y(); }

    int m_minSize = 30;
    int m_grabOffset = 0;
};
