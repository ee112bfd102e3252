#include "AccessiblePlainText.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// The document's own breaks, as a selection reads them, become the line feeds of plain text,
// one for one, so offsets stay the document's.
QString withLineFeeds(QString text)
{
    for (QChar &c : text)
        if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u'\n';
    return text;
}

} // namespace

AccessiblePlainText::AccessiblePlainText(QPlainTextEdit *edit)
    : QAccessibleWidget(edit, QAccessible::EditableText)
{
}

QPlainTextEdit *AccessiblePlainText::edit() const
{
    return static_cast<QPlainTextEdit *>(widget());
}

void *AccessiblePlainText::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State AccessiblePlainText::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.selectableText = true;
    state.multiLine = true;
    if (edit()->isReadOnly())
        state.readOnly = true;
    else
        state.editable = true;
    return state;
}

QString AccessiblePlainText::text(QAccessible::Text which) const
{
    if (which == QAccessible::Value)
        return edit()->toPlainText();
    return QAccessibleWidget::text(which);
}

void AccessiblePlainText::setText(QAccessible::Text which, const QString &text)
{
    if (which != QAccessible::Value) {
        QAccessibleWidget::setText(which, text);
        return;
    }
    if (!edit()->isReadOnly())
        edit()->setPlainText(text);
}

int AccessiblePlainText::characterCount() const
{
    return edit()->document()->characterCount() - 1;
}

int AccessiblePlainText::clamped(int offset) const
{
    return std::clamp(offset, 0, characterCount());
}

void AccessiblePlainText::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    const QTextCursor cursor = edit()->textCursor();
    if (selectionIndex != 0 || !cursor.hasSelection())
        return;
    *startOffset = cursor.selectionStart();
    *endOffset = cursor.selectionEnd();
}

int AccessiblePlainText::selectionCount() const
{
    return edit()->textCursor().hasSelection() ? 1 : 0;
}

void AccessiblePlainText::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void AccessiblePlainText::removeSelection(int selectionIndex)
{
    if (selectionIndex != 0)
        return;
    QTextCursor cursor = edit()->textCursor();
    cursor.clearSelection();
    edit()->setTextCursor(cursor);
}

void AccessiblePlainText::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    QTextCursor cursor = edit()->textCursor();
    cursor.setPosition(clamped(startOffset));
    cursor.setPosition(clamped(endOffset), QTextCursor::KeepAnchor);
    edit()->setTextCursor(cursor);
}

int AccessiblePlainText::cursorPosition() const
{
    return edit()->textCursor().position();
}

void AccessiblePlainText::setCursorPosition(int position)
{
    QTextCursor cursor = edit()->textCursor();
    cursor.setPosition(clamped(position));
    edit()->setTextCursor(cursor);
}

// An end past the text, such as AT-SPI's -1, means the end of the text.
QString AccessiblePlainText::text(int startOffset, int endOffset) const
{
    const int count = characterCount();
    const int end = endOffset < 0 || endOffset > count ? count : endOffset;
    QTextCursor cursor(edit()->document());
    cursor.setPosition(std::clamp(startOffset, 0, end));
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    return withLineFeeds(cursor.selectedText());
}

// Found in the paragraph's own text, so it needs no layout: the pane lays out only what it shows.
std::pair<int, int> AccessiblePlainText::lineAround(int offset) const
{
    const QTextBlock block = edit()->document()->findBlock(clamped(offset));
    const QString text = block.text();
    const int at = clamped(offset) - block.position();
    const int start = at == 0 ? 0 : int(text.lastIndexOf(QChar::LineSeparator, at - 1)) + 1;
    const int separator = int(text.indexOf(QChar::LineSeparator, at));
    const int end = separator >= 0 ? separator + 1 : int(text.size()) + (block.next().isValid() ? 1 : 0);
    return {block.position() + start, block.position() + end};
}

std::pair<int, int> AccessiblePlainText::boundaries(int offset,
                                                    QAccessible::TextBoundaryType boundaryType) const
{
    switch (boundaryType) {
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
        return lineAround(offset);
    case QAccessible::NoBoundary:
        return {0, characterCount()};
    default: {
        QTextCursor cursor(edit()->document());
        cursor.setPosition(clamped(offset));
        const QPair<int, int> found = QAccessible::qAccessibleTextBoundaryHelper(cursor, boundaryType);
        return {found.first, found.second};
    }
    }
}

QString AccessiblePlainText::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                          int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    if (offset < 0 || offset > characterCount())
        return {};
    std::tie(*startOffset, *endOffset) = boundaries(offset, boundaryType);
    return text(*startOffset, *endOffset);
}

QString AccessiblePlainText::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                              int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    if (offset < 0 || offset > characterCount())
        return {};
    const int start = boundaries(offset, boundaryType).first;
    if (start <= 0)
        return {};
    std::tie(*startOffset, *endOffset) = boundaries(start - 1, boundaryType);
    return text(*startOffset, *endOffset);
}

QString AccessiblePlainText::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    if (offset < 0 || offset > characterCount())
        return {};
    const int end = boundaries(offset, boundaryType).second;
    if (end >= characterCount())
        return {};
    std::tie(*startOffset, *endOffset) = boundaries(end, boundaryType);
    return text(*startOffset, *endOffset);
}

QRect AccessiblePlainText::characterRect(int offset) const
{
    QTextCursor cursor(edit()->document());
    cursor.setPosition(clamped(offset));
    QRect place = edit()->cursorRect(cursor);
    const QChar c = edit()->document()->characterAt(clamped(offset));
    place.setWidth(std::max(1, edit()->fontMetrics().horizontalAdvance(c)));
    return QRect(edit()->viewport()->mapToGlobal(place.topLeft()), place.size());
}

int AccessiblePlainText::offsetAtPoint(const QPoint &point) const
{
    const QPoint inside = edit()->viewport()->mapFromGlobal(point);
    if (!edit()->viewport()->rect().contains(inside))
        return -1;
    return edit()->cursorForPosition(inside).position();
}

// Scrolls without moving the caret: the pane's scroll bar counts lines from the top.
void AccessiblePlainText::scrollToSubstring(int startIndex, int)
{
    const QTextBlock block = edit()->document()->findBlock(clamped(startIndex));
    edit()->verticalScrollBar()->setValue(block.firstLineNumber());
}

// One font for the whole text: one run without attributes of its own.
QString AccessiblePlainText::attributes(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

void AccessiblePlainText::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, {});
}

void AccessiblePlainText::insertText(int offset, const QString &text)
{
    replaceText(offset, offset, text);
}

void AccessiblePlainText::replaceText(int startOffset, int endOffset, const QString &text)
{
    if (edit()->isReadOnly())
        return;
    QTextCursor cursor(edit()->document());
    cursor.setPosition(clamped(startOffset));
    cursor.setPosition(clamped(endOffset), QTextCursor::KeepAnchor);
    cursor.insertText(text);
}
