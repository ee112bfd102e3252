#include "viewer/ScheduleText.h"

#include "platform/CodePage.h"

#include <QTextDocument>

#include <utility>

using Zovt::Platform::decodeCodePage936;

namespace {

constexpr qsizetype LinesPerParagraph = 64;
// Qt lays each paragraph out whole, in time that grows faster than its length and in arrays sized
// in int that overflow at some tens of millions of characters: a line longer than this goes on in
// a new paragraph every so many characters, so no paragraph holds more than LinesPerParagraph
// times this.
constexpr qsizetype MaxLineLength = 4096;

// Whether a paragraph ends before c, the next character of a line already run characters long.
// Code page 936 decodes to single UTF-16 units only, so a cut never splits a character.
bool cutBefore(QChar c, qsizetype &run)
{
    if (c == u'\n') {
        run = 0;
        return false;
    }
    if (++run <= MaxLineLength)
        return false;
    run = 1;
    return true;
}

// Works in place unless a line is cut, so a large file with ordinary lines is held once as bytes
// and once as text.

} // namespace

namespace Zovt::Viewer {

QString scheduleText(QByteArray bytes)
{
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        bytes.truncate(nul);
    char *const data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\r') {
            data[kept++] = '\n';
            if (i + 1 < size && data[i + 1] == '\n')
                ++i;
        } else {
            data[kept++] = c;
        }
    }
    bytes.truncate(kept);
    QString text = decodeCodePage936(bytes);
    bytes = QByteArray();

    qsizetype cuts = 0;
    qsizetype run = 0;
    for (const QChar c : std::as_const(text))
        cuts += cutBefore(c, run);
    QString pieces(cuts == 0 ? 0 : text.size() + cuts, Qt::Uninitialized);
    QChar *const out = cuts == 0 ? text.data() : pieces.data();
    // The pane keeps a paragraph for every block of lines rather than for every line: each
    // paragraph costs hundreds of bytes, a line separator within one costs none, and both read
    // back as one line break.
    qsizetype lines = 0;
    qsizetype written = 0;
    run = 0;
    for (const QChar c : std::as_const(text)) {
        if (cutBefore(c, run))
            out[written++] = u'\n';
        out[written++] = c == u'\n' && ++lines % LinesPerParagraph != 0 ? QChar(QChar::LineSeparator) : c;
    }
    return cuts == 0 ? text : pieces;
}

// The length first: the pane's whole text is only built when it may be the same. A paragraph's end
// reads as '\n' in text.
bool showsText(const QTextDocument &document, const QString &text)
{
    if (document.characterCount() - 1 != text.size())
        return false;
    const QString shown = document.toRawText();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar expected = text[i] == u'\n' ? QChar(QChar::ParagraphSeparator) : text[i];
        if (shown[i] != expected)
            return false;
    }
    return true;
}

} // namespace Zovt::Viewer
