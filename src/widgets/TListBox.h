#pragma once

#include <QListWidget>

// A list box that tells apart the user's picks from the program's own changes of selection: picked()
// comes once for each click or drag that ends with an entry selected (also the one that was selected
// already) and for every key that moves the selection.
class TListBox : public QListWidget
{
    Q_OBJECT

public:
    using QListWidget::QListWidget;

Q_SIGNALS:
    void picked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
    int m_rowAtPress = -1;
};
