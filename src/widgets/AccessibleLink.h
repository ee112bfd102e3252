#pragma once

#include <QAccessibleWidget>

class ClickLabel;

// What a screen reader sees of a ClickLabel: a link named by its accessible name or else its text,
// whose press action clicks it.
class AccessibleLink : public QAccessibleWidget
{
public:
    explicit AccessibleLink(ClickLabel *label);

    QString text(QAccessible::Text which) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &action) override;

private:
    ClickLabel *label() const;
};
