#pragma once

#include <QAccessibleWidget>

class TProgressBar;

// What a screen reader sees of a TProgressBar: its position as soon as it is set, though the bar shows
// it only at its next paint.
class AccessibleProgressBar : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit AccessibleProgressBar(TProgressBar *bar);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text which) const override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant &value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    TProgressBar *bar() const;
};
