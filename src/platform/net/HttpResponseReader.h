#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace Zovt::Platform {

// Longest status line, header line or chunk-size line accepted, without its line end.
inline constexpr qsizetype HttpMaxLineLength = 16384;
// Largest head (interim answers included) and trailer section accepted, line ends included, and
// most header lines in either: near what common clients allow, far above what servers send.
inline constexpr qsizetype HttpMaxHeadSize = 300 * 1024;
inline constexpr int HttpMaxHeaderLines = 1000;

enum class HttpParseState
{
    NeedMore,
    Error,
    Done
};

struct HttpHeader
{
    QByteArray name;
    QByteArray value;
};

struct HttpResponseHead
{
    QByteArray statusLine; // exactly as received, without the line end
    int statusCode = 0;
    QList<HttpHeader> headers;

    // The first header of that name (names compare case-insensitively); empty when missing.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    QList<QByteArray> headerValues(QByteArrayView name) const;
};

struct HttpHeadParse
{
    HttpParseState state = HttpParseState::NeedMore;
    HttpResponseHead head;  // when Done
    qsizetype consumed = 0; // when Done: bytes of the head, blank line included
    QString error;          // when Error
};

// Reads the status line and the header lines up to the blank line. Lines may end in CR LF or LF.
// Only HTTP/1.0 and 1.1 are accepted; a NUL or a CR that does not end a line is an error.
HttpHeadParse parseHttpResponseHead(QByteArrayView data);

struct HttpChunkSizeParse
{
    HttpParseState state = HttpParseState::NeedMore;
    qint64 size = 0;
    qsizetype consumed = 0; // when Done: the line and its line end
    QString error;
};

// Reads a chunk-size line ("1a2b;name=value" + line end); extensions are ignored.
HttpChunkSizeParse parseHttpChunkSize(QByteArrayView data);

struct HttpLineParse
{
    HttpParseState state = HttpParseState::NeedMore;
    QByteArrayView line;    // when Done: without the line end
    qsizetype consumed = 0; // when Done: the line and its line end
    QString error;
};

// Reads one line, as needed for the line end after chunk data and for the trailer lines.
HttpLineParse parseHttpLine(QByteArrayView data);

enum class HttpBodyKind
{
    None,
    ContentLength,
    Chunked,
    UntilClose
};

struct HttpBodyFraming
{
    HttpBodyKind kind = HttpBodyKind::None;
    qint64 length = 0; // when ContentLength
};

// How the body after this head is delimited. bodylessRequest: the request was one whose answer never
// carries a body (HEAD).
Result<HttpBodyFraming> decideHttpBodyFraming(const HttpResponseHead &head, bool bodylessRequest = false);

// True when the server announced it closes the connection after this answer (or, for HTTP/1.0,
// did not ask to keep it), and after a 101, past which the connection no longer speaks HTTP.
bool httpAnswerClosesConnection(const HttpResponseHead &head);

} // namespace Zovt::Platform
