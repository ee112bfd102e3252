#include "TListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>

void TListBox::keyPressEvent(QKeyEvent *event)
{
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before && currentRow() >= 0)
        Q_EMIT picked();
}

void TListBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_rowAtPress = currentRow();
    }
    QListWidget::mousePressEvent(event);
}

// The selection follows the mouse while the button is down; the pick is where it ends.
void TListBox::mouseReleaseEvent(QMouseEvent *event)
{
    QListWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !std::exchange(m_pressed, false))
        return;
    const bool onEntry = itemAt(event->position().toPoint()) != nullptr;
    if (currentRow() >= 0 && (onEntry || currentRow() != m_rowAtPress))
        Q_EMIT picked();
}
