#include "TSplitter.h"

#include <QMouseEvent>

#include <utility>

QSplitterHandle *TSplitter::createHandle()
{
    QSplitterHandle *handle = QSplitter::createHandle();
    handle->installEventFilter(this);
    return handle;
}

bool TSplitter::eventFilter(QObject *watched, QEvent *event)
{
    auto *handle = qobject_cast<QSplitterHandle *>(watched);
    const int index = handle ? indexOf(handle) : -1;
    if (index <= 0 || (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseMove))
        return QSplitter::eventFilter(watched, event);

    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (event->type() == QEvent::MouseButtonPress) {
        if (mouse->button() == Qt::LeftButton)
            m_grabOffset = along(mouse->position().toPoint());
        return false;
    }
    if (!(mouse->buttons() & Qt::LeftButton))
        return false;

    // Where the control before the handle begins: the splitter's edge or the end of the handle before.
    const int start = index == 1 ? along(contentsRect().topLeft())
                                 : along(QSplitter::handle(index - 1)->geometry().bottomRight()) + 1;
    const int position = along(mapFromGlobal(mouse->globalPosition().toPoint())) - m_grabOffset;
    if (position - start >= m_minSize) {
        moveSplitter(position, index);
    } else {
        QList<int> widths = sizes();
        widths[index] += std::exchange(widths[index - 1], 0);
        setSizes(widths);
    }
    return true;
}
