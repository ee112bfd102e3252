#include "AccessibleProgressBar.h"

#include "TProgressBar.h"

#include <QLocale>

AccessibleProgressBar::AccessibleProgressBar(TProgressBar *bar)
    : QAccessibleWidget(bar, QAccessible::ProgressBar)
{
}

void *AccessibleProgressBar::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString AccessibleProgressBar::text(QAccessible::Text which) const
{
    if (which != QAccessible::Value)
        return QAccessibleWidget::text(which);
    const qint64 span = qint64(bar()->maximum()) - bar()->minimum();
    if (span <= 0)
        return {};
    const qint64 percent = (qint64(bar()->position()) - bar()->minimum()) * 100 / span;
    return bar()->locale().toString(percent) + u'%';
}

QVariant AccessibleProgressBar::currentValue() const
{
    return bar()->position();
}

// Only the transfer moves the bar.
void AccessibleProgressBar::setCurrentValue(const QVariant &) {}

QVariant AccessibleProgressBar::maximumValue() const
{
    return bar()->maximum();
}

QVariant AccessibleProgressBar::minimumValue() const
{
    return bar()->minimum();
}

QVariant AccessibleProgressBar::minimumStepSize() const
{
    return 0;
}

TProgressBar *AccessibleProgressBar::bar() const
{
    return static_cast<TProgressBar *>(widget());
}
