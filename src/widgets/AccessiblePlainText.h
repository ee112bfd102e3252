#pragma once

#include <QAccessibleWidget>

#include <utility>

class QPlainTextEdit;

// What a screen reader reads of a plain text pane. The pane keeps many lines in one paragraph,
// apart by line separators (U+2028): here every line break reads as '\n', and a line is one line
// of the text, its break included, whether the pane's paragraph or a separator ends it, and
// whether or not it has been laid out. Offsets are the pane's own.
class AccessiblePlainText : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface
{
public:
    explicit AccessiblePlainText(QPlainTextEdit *edit);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text which) const override;
    void setText(QAccessible::Text which, const QString &text) override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    QPlainTextEdit *edit() const;
    int clamped(int offset) const;
    // Where the item of this kind around the offset starts and ends.
    std::pair<int, int> boundaries(int offset, QAccessible::TextBoundaryType boundaryType) const;
    std::pair<int, int> lineAround(int offset) const;
};
