#include "AccessibleLink.h"

#include "ClickLabel.h"

AccessibleLink::AccessibleLink(ClickLabel *label) : QAccessibleWidget(label, QAccessible::Link) {}

ClickLabel *AccessibleLink::label() const
{
    return static_cast<ClickLabel *>(widget());
}

QString AccessibleLink::text(QAccessible::Text which) const
{
    const QString text = QAccessibleWidget::text(which);
    return which == QAccessible::Name && text.isEmpty() ? label()->text() : text;
}

QAccessible::State AccessibleLink::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.linked = true;
    return state;
}

QStringList AccessibleLink::actionNames() const
{
    return {pressAction()};
}

void AccessibleLink::doAction(const QString &action)
{
    if (action == pressAction())
        Q_EMIT label()->clicked();
}
