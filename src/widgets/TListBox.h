#pragma once

#include "ListBoxItems.h"

#include <QListView>

// A list box over its own entries (items()) that tells apart the user's picks from the program's
// own changes of selection: picked() comes once for each click or drag that ends with an entry
// selected (also the one that was selected already) and for every key that moves the selection.
class TListBox : public QListView
{
    Q_OBJECT

public:
    explicit TListBox(QWidget *parent = nullptr);

    ListBoxItems &items() { return *m_items; }
    const ListBoxItems &items() const { return *m_items; }
    int count() const { return m_items->count(); }
    int currentRow() const { return currentIndex().row(); }
    void setCurrentRow(int row) { setCurrentIndex(m_items->index(row)); }
    QRect visualItemRect(int row) const { return visualRect(m_items->index(row)); }

Q_SIGNALS:
    void picked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // A child, so that it outlives the view that shows it.
    ListBoxItems *m_items;
    bool m_pressed = false;
    int m_rowAtPress = -1;
};
