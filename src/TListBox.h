#pragma once

#include <QListWidget>

// A list box that tells apart the user's picks from the program's own changes of selection:
// picked() comes for a click on an entry and for every key that moves the selection.
class TListBox : public QListWidget
{
    Q_OBJECT

public:
    explicit TListBox(QWidget *parent = nullptr);

Q_SIGNALS:
    void picked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
