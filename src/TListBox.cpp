#include "TListBox.h"

#include <QKeyEvent>

TListBox::TListBox(QWidget *parent) : QListWidget(parent)
{
    connect(this, &QListWidget::clicked, this, &TListBox::picked);
}

void TListBox::keyPressEvent(QKeyEvent *event)
{
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before && currentRow() >= 0)
        Q_EMIT picked();
}
