#include "HttpResponseReader.h"

#include "HttpHeadParser.h"
#include "HttpSyntax.h"

#include <algorithm>
#include <limits>

namespace Zovt::Platform {

namespace {

using namespace HttpSyntax;

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && qstrnicmp(a.data(), a.size(), b.data(), b.size()) == 0;
}

// Splits a comma-separated header value into its trimmed, non-empty items.
QList<QByteArrayView> listItems(QByteArrayView value)
{
    // The items are views into `value`, so its bytes must outlive the list. "a,, b" gives "a" and
    // "b".
    QList<QByteArrayView> items;
    while (true) {
        const qsizetype comma = value.indexOf(',');
        const QByteArrayView item = trimmed(comma < 0 ? value : value.first(comma));
        if (!item.isEmpty())
            items.append(item);
        if (comma < 0)
            return items;
        value = value.sliced(comma + 1);
    }
}

// Looks through each header of that name, since a list may be spread over several header lines.
// Whole items are compared, so "close" is found in "keep-alive, close" but not in "closed".
bool hasToken(const HttpResponseHead &head, QByteArrayView name, QByteArrayView token)
{
    for (const HttpHeader &h : head.headers) {
        if (!sameName(h.name, name))
            continue;
        for (QByteArrayView item : listItems(h.value)) {
            if (sameName(item, token))
                return true;
        }
    }
    return false;
}

QString lineTooLong()
{
    return QStringLiteral("Response line too long");
}

// Finds the line starting at `from`, enforcing the line limit also while the line is incomplete.
HttpLineParse lineAt(QByteArrayView data, qsizetype from)
{
    HttpLineParse result;
    const QByteArrayView rest = data.sliced(from);
    const qsizetype lf = rest.indexOf('\n');
    if (lf < 0) {
        // A CR at the end may be the first half of a CR LF still arriving, so it does not count:
        // 16384 bytes and a CR wait for the LF instead of failing.
        qsizetype pending = rest.size();
        if (pending > 0 && rest.back() == '\r')
            --pending;
        if (pending > HttpMaxLineLength) {
            result.state = HttpParseState::Error;
            result.error = lineTooLong();
        }
        return result;
    }
    QByteArrayView line = rest.first(lf);
    if (!line.isEmpty() && line.back() == '\r')
        line.chop(1);
    if (line.size() > HttpMaxLineLength) {
        result.state = HttpParseState::Error;
        result.error = lineTooLong();
        return result;
    }
    result.state = HttpParseState::Done;
    result.line = line;
    // The line end counts as consumed: "ab\r\n" has lf = 3 and gives the line "ab" with consumed
    // 4.
    result.consumed = lf + 1;
    return result;
}

} // namespace

QByteArray HttpResponseHead::header(QByteArrayView name) const
{
    for (const HttpHeader &h : headers) {
        if (sameName(h.name, name))
            return h.value;
    }
    return {};
}

// Tells a header with an empty value from a missing one, which header() cannot, as it returns an
// empty array for both.
bool HttpResponseHead::hasHeader(QByteArrayView name) const
{
    for (const HttpHeader &h : headers) {
        if (sameName(h.name, name))
            return true;
    }
    return false;
}

QList<QByteArray> HttpResponseHead::headerValues(QByteArrayView name) const
{
    QList<QByteArray> values;
    for (const HttpHeader &h : headers) {
        if (sameName(h.name, name))
            values.append(h.value);
    }
    return values;
}

HttpLineParse parseHttpLine(QByteArrayView data)
{
    return lineAt(data, 0);
}

HttpHeadParse parseHttpResponseHead(QByteArrayView data)
{
    // The parser is new on each call and starts at the first byte again, so a head that arrives in
    // many pieces is better read with one HttpHeadParser kept between calls.
    return HttpHeadParser().resume(data);
}

HttpChunkSizeParse parseHttpChunkSize(QByteArrayView data)
{
    HttpChunkSizeParse result;
    const HttpLineParse line = lineAt(data, 0);
    if (line.state != HttpParseState::Done) {
        result.state = line.state;
        result.error = line.error;
        return result;
    }

    qint64 size = 0;
    qsizetype i = 0;
    for (; i < line.line.size(); ++i) {
        const char c = line.line[i];
        int digit;
        if (isDigit(c))
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // Tested before multiplying, because signed overflow is undefined. At the limit itself one
        // more digit still fits: (max >> 4) * 16 + 15 is exactly the maximum.
        if (size > (std::numeric_limits<qint64>::max() >> 4)) {
            result.state = HttpParseState::Error;
            result.error = QStringLiteral("Chunk size too large");
            return result;
        }
        // "1a2b" grows as 1, 26, 418, 6699.
        size = size * 16 + digit;
    }
    // After the digits only blanks or an extension may follow: "1a ;x" passes, "1a x" does not. A
    // line without any digit leaves i at 0 and is refused too.
    const QByteArrayView rest = trimmed(line.line.sliced(i));
    // As in the head, a CR that does not end the line and a NUL are refused, extensions included.
    if (i == 0 || (!rest.isEmpty() && rest.front() != ';') || rest.contains('\r') || rest.contains('\0')) {
        result.state = HttpParseState::Error;
        result.error = QStringLiteral("Invalid chunk size line");
        return result;
    }
    result.state = HttpParseState::Done;
    result.size = size;
    result.consumed = line.consumed;
    return result;
}

// The order of the checks is the order of precedence: a status or request that rules out a body,
// then a transfer coding, then a length, and reading until the connection closes when none of them
// applies.
Result<HttpBodyFraming> decideHttpBodyFraming(const HttpResponseHead &head, bool bodylessRequest)
{
    const int code = head.statusCode;
    if (bodylessRequest || (code >= 100 && code < 200) || code == 204 || code == 304)
        return HttpBodyFraming{HttpBodyKind::None, 0};

    // A transfer coding overrides any Content-Length; only a final "chunked" delimits the body.
    const QList<QByteArray> codings = head.headerValues("Transfer-Encoding");
    if (!codings.isEmpty()) {
        const QList<QByteArrayView> items = listItems(codings.back());
        // The last item of the last such header is the final coding: "gzip, chunked" is read as
        // chunks, "chunked, gzip" until close.
        if (!items.isEmpty() && sameName(items.back(), "chunked"))
            return HttpBodyFraming{HttpBodyKind::Chunked, 0};
        return HttpBodyFraming{HttpBodyKind::UntilClose, 0};
    }

    // -1 means that no length has been seen yet.
    qint64 length = -1;
    for (const QByteArray &value : head.headerValues("Content-Length")) {
        for (QByteArrayView item : listItems(value)) {
            // Requiring digits refuses a sign, and 18 digits fit in a qint64, so the conversion
            // cannot overflow.
            bool ok = std::all_of(item.begin(), item.end(), isDigit) && item.size() <= 18;
            const qint64 n = ok ? item.toLongLong(&ok) : -1;
            // Repeated lengths must agree: "5, 5" gives 5, while "5, 6" is an error.
            if (!ok || (length >= 0 && n != length))
                return Error{QStringLiteral("Invalid Content-Length in the response")};
            length = n;
        }
    }
    if (length == 0)
        return HttpBodyFraming{HttpBodyKind::None, 0};
    if (length > 0)
        return HttpBodyFraming{HttpBodyKind::ContentLength, length};
    // Reached when the header is there but holds only blanks or commas, so no item set a length.
    if (head.hasHeader("Content-Length"))
        return Error{QStringLiteral("Invalid Content-Length in the response")};
    return HttpBodyFraming{HttpBodyKind::UntilClose, 0};
}

bool httpAnswerClosesConnection(const HttpResponseHead &head)
{
    if (head.statusCode == 101 || hasToken(head, "Connection", "close"))
        return true;
    return head.statusLine.startsWith("HTTP/1.0") && !hasToken(head, "Connection", "keep-alive");
}

} // namespace Zovt::Platform
