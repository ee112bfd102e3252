#include "TMemo.h"

#include <utility>

QString TMemo::lines() const
{
    return m_waiting.value_or(toPlainText());
}

void TMemo::setLines(const QString &lines)
{
    if (isVisible()) {
        m_waiting.reset();
        setPlainText(lines);
    } else {
        m_waiting = lines;
    }
}

void TMemo::showEvent(QShowEvent *event)
{
    if (m_waiting)
        setPlainText(*std::exchange(m_waiting, std::nullopt));
    QPlainTextEdit::showEvent(event);
}
