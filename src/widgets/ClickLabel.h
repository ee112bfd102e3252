#pragma once

#include <QLabel>

// A label, or a picture, that reacts to a click like a button does. A screen reader sees a link
// (AccessibleLink).
class ClickLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
