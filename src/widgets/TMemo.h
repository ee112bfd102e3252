#pragma once

#include <QPlainTextEdit>

#include <optional>

// A memo whose lines come from the design. Laying text out costs a hinted glyph load for every
// character the face has not met yet, so lines given while the memo is hidden (on another page,
// or never shown at all) are laid out when it first shows.
class TMemo : public QPlainTextEdit
{
    Q_OBJECT
    Q_PROPERTY(QString lines READ lines WRITE setLines)

public:
    using QPlainTextEdit::QPlainTextEdit;

    QString lines() const;
    void setLines(const QString &lines);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Lines not yet in the document.
    std::optional<QString> m_waiting;
};
