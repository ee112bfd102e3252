/*
 * Splits an HTTP head or trailer section into its lines while the bytes still arrive. The caller
 * passes resume() the section from its first byte each time, with new bytes added at the end;
 * remembered offsets keep it from searching old bytes for line ends again. takeLine() judges each
 * complete line, and once the section is done or failed the result no longer changes.
 */
#include "HttpHeadParser.h"
#include "HttpSyntax.h"

#include <algorithm>
#include <cstring>

namespace Zovt::Platform {

namespace {

using namespace HttpSyntax;

// The characters allowed in a field name; a space before the colon is therefore an error.
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// "HTTP/" digit "." digit SP three digits, then optionally SP and a reason phrase.
bool isStatusLine(QByteArrayView line)
{
    // The size test comes first, as the indexes reach 11. "HTTP/1.1 200" passes, "HTTP/1.1 2000"
    // does not.
    if (line.size() < 12 || !line.startsWith("HTTP/") || !isDigit(line[5]) || line[6] != '.' ||
        !isDigit(line[7]) || line[8] != ' ')
        return false;
    if (!isDigit(line[9]) || !isDigit(line[10]) || !isDigit(line[11]))
        return false;
    return line.size() == 12 || line[12] == ' ';
}

} // namespace

// A negative limit becomes 0, which makes the first resume() fail as too large. Trailers have no
// status line, so they start as if it had been read.
HttpHeadParser::HttpHeadParser(Section section, qsizetype maxBytes)
    : m_maxBytes(std::clamp<qsizetype>(maxBytes, 0, HttpMaxHeadSize)),
      m_haveStatus(section == Section::Trailers)
{
}

HttpHeadParse &HttpHeadParser::fail(const QString &message)
{
    m_result.state = HttpParseState::Error;
    m_result.error = message;
    return m_result;
}

HttpHeadParse HttpHeadParser::resume(QByteArrayView data)
{
    if (m_result.state != HttpParseState::NeedMore)
        return m_result;
    // Nothing past the limit is looked at, so the outcome is the same however the bytes are split.
    const QByteArrayView window = data.first(std::min(data.size(), m_maxBytes));
    while (true) {
        const qsizetype from = std::max(m_searchFrom, m_lineStart);
        const void *found = from < window.size()
                                ? std::memchr(window.data() + from, '\n', size_t(window.size() - from))
                                : nullptr;
        if (!found) {
            m_examined += std::max<qsizetype>(window.size() - from, 0);
            m_searchFrom = window.size();
            // A CR at the end may be half of a line end. Leaving it out keeps the length test
            // independent of where the bytes were split.
            qsizetype pending = window.size() - m_lineStart;
            if (pending > 0 && window.back() == '\r')
                --pending;
            if (pending > HttpMaxLineLength)
                return fail(QStringLiteral("Response line too long"));
            if (data.size() >= m_maxBytes)
                return fail(QStringLiteral("Response header too large"));
            // Not the head read so far: a copy kept by the caller would make the next header a copy.
            return {};
        }
        const qsizetype lf = static_cast<const char *>(found) - window.data();
        m_examined += lf + 1 - from;
        QByteArrayView line = window.sliced(m_lineStart, lf - m_lineStart);
        if (!line.isEmpty() && line.back() == '\r')
            line.chop(1);
        // For "A: b\r\n" the LF is at 5, the line is "A: b" and the next one starts at 6.
        m_lineStart = m_searchFrom = lf + 1;
        if (!takeLine(line, lf + 1))
            return m_result;
    }
}

// False once the section is done or failed.
bool HttpHeadParser::takeLine(QByteArrayView line, qsizetype next)
{
    if (line.size() > HttpMaxLineLength) {
        fail(QStringLiteral("Response line too long"));
        return false;
    }
    m_examined += line.size();
    // The CR of the line end is already off, so any CR left is a stray one.
    const auto stray = std::find_if(line.begin(), line.end(), [](char c) { return c == '\0' || c == '\r'; });
    if (stray != line.end()) {
        fail(*stray == '\0' ? QStringLiteral("NUL byte in response header")
                            : QStringLiteral("Bare CR in response header"));
        return false;
    }

    if (line.isEmpty() && m_haveStatus) {
        m_result.state = HttpParseState::Done;
        // Includes the blank line, so the body starts right there.
        m_result.consumed = next;
        return false;
    }
    // Stray line ends before the status line are tolerated, as header lines count.
    if (!line.isEmpty() && !m_haveStatus) {
        if (!isStatusLine(line)) {
            fail(QStringLiteral("Invalid response status line"));
            return false;
        }
        if (!line.startsWith("HTTP/1.0 ") && !line.startsWith("HTTP/1.1 ")) {
            fail(QStringLiteral("Unsupported HTTP version in response"));
            return false;
        }
        m_haveStatus = true;
        m_result.head.statusLine = line.toByteArray();
        m_result.head.statusCode = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
        return true;
    }
    // Blank lines before the status line count too, which bounds them.
    if (++m_lines > HttpMaxHeaderLines) {
        fail(QStringLiteral("Too many response header lines"));
        return false;
    }
    if (line.isEmpty())
        return true;
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView name = colon < 0 ? QByteArrayView() : line.first(colon);
    // A line without a colon has an empty name and fails here, as does a continuation line
    // starting with a space.
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
        fail(QStringLiteral("Malformed response header line"));
        return false;
    }
    // Repeated names are all kept, in order of arrival.
    m_result.head.headers.append({name.toByteArray(), trimmed(line.sliced(colon + 1)).toByteArray()});
    return true;
}

} // namespace Zovt::Platform
