#include "TListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>

TListBox::TListBox(QWidget *parent) : QListView(parent), m_items(new ListBoxItems(this))
{
    setModel(m_items);
}

void TListBox::keyPressEvent(QKeyEvent *event)
{
    const int before = currentRow();
    QListView::keyPressEvent(event);
    if (currentRow() != before && currentRow() >= 0)
        Q_EMIT picked();
}

void TListBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_rowAtPress = currentRow();
    }
    QListView::mousePressEvent(event);
}

// The selection follows the mouse while the button is down; the pick is where it ends.
void TListBox::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !std::exchange(m_pressed, false))
        return;
    const bool onEntry = indexAt(event->position().toPoint()).isValid();
    if (currentRow() >= 0 && (onEntry || currentRow() != m_rowAtPress))
        Q_EMIT picked();
}
