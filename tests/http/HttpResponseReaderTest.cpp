#include "platform/net/HttpResponseReader.h"
#include "platform/net/HttpHeadParser.h"

#include <gtest/gtest.h>

using namespace Zovt::Platform;

namespace {

// One input and what parsing it must give. The fields from statusCode on are compared for Done
// alone, so NeedMore and Error rows leave them at their defaults.
struct HeadCase
{
    const char *name;
    QByteArray input;
    HttpParseState state;
    int statusCode = 0;
    QByteArray statusLine = {};
    qsizetype consumed = 0;
    qsizetype headerCount = 0;
};

TEST(HttpResponseReader, ParsesHeads)
{
    // `consumed` runs through the blank line and stops before the body. In the first row that is
    // 17 for the status line, 19 for Content-Length, 21 for X-A with its padding and 2 for the
    // blank line, 59 in all, with "abc" left over. A stray line end in front is skipped but
    // counted: 2 + 17 + 2 = 21.
    const HeadCase cases[] = {
        {"crlf", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nX-A:  padded value \r\n\r\nabc",
         HttpParseState::Done, 200, "HTTP/1.1 200 OK", 59, 2},
        {"bare lf", "HTTP/1.0 404 Not Found\nServer: x\n\n", HttpParseState::Done, 404,
         "HTTP/1.0 404 Not Found", 34, 1},
        {"no reason", "HTTP/1.1 204\r\n\r\n", HttpParseState::Done, 204, "HTTP/1.1 204", 16, 0},
        {"stray line end first", "\r\nHTTP/1.1 200 OK\r\n\r\n", HttpParseState::Done, 200, "HTTP/1.1 200 OK",
         21, 0},
        {"empty", "", HttpParseState::NeedMore},
        {"within header", "HTTP/1.1 200 OK\r\nContent-Len", HttpParseState::NeedMore},
        {"before blank line", "HTTP/1.1 200 OK\r\nA: b\r\n", HttpParseState::NeedMore},
        {"not http", "FTP/1.0 200 OK\r\n\r\n", HttpParseState::Error},
        {"bad code", "HTTP/1.1 2x0 OK\r\n\r\n", HttpParseState::Error},
        {"reason glued on", "HTTP/1.1 200OK\r\n\r\n", HttpParseState::Error},
        {"html instead", "<html><body>hi</body></html>\n", HttpParseState::Error},
        {"header without colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", HttpParseState::Error},
        {"space in name", "HTTP/1.1 200 OK\r\nBad Name: x\r\n\r\n", HttpParseState::Error},
        {"folded line", "HTTP/1.1 200 OK\r\nA: b\r\n c\r\n\r\n", HttpParseState::Error},
    };
    for (const HeadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const HttpHeadParse parse = parseHttpResponseHead(c.input);
        ASSERT_EQ(parse.state, c.state);
        // An error has to say what went wrong; the exact texts are compared in the tests that
        // follow.
        if (c.state == HttpParseState::Error) {
            EXPECT_FALSE(parse.error.isEmpty());
        }
        if (c.state != HttpParseState::Done)
            continue;
        EXPECT_EQ(parse.head.statusCode, c.statusCode);
        EXPECT_EQ(parse.head.statusLine, c.statusLine);
        EXPECT_EQ(parse.consumed, c.consumed);
        EXPECT_EQ(parse.head.headers.size(), c.headerCount);
    }
}

// The whole literal, NUL bytes included.
template <qsizetype N> QByteArray withNul(const char (&text)[N])
{
    // N counts the literal's closing NUL too, so N - 1 drops that one and keeps those inside. A
    // QByteArray made from the pointer alone would end at the first NUL.
    return QByteArray(text, N - 1);
}

TEST(HttpResponseReader, RejectsWhatAStrictClientRejects)
{
    struct Case
    {
        const char *name;
        QByteArray input;
        const char *error;
    };
    // A line feed may end a line by itself, but a carriage return is accepted just in front of
    // one. In "\r\n\r\r\n" the blank line starts with a CR that another CR follows, so it does not
    // end the head and is refused.
    const Case cases[] = {
        {"http/2", "HTTP/2.0 200 OK\r\n\r\n", "Unsupported HTTP version in response"},
        {"http/0.9", "HTTP/0.9 200 OK\r\n\r\n", "Unsupported HTTP version in response"},
        {"http/1.2", "HTTP/1.2 200 OK\r\n\r\n", "Unsupported HTTP version in response"},
        {"nul in value", withNul("HTTP/1.1 200 OK\r\nX: a\0b\r\n\r\n"), "NUL byte in response header"},
        {"nul in status line", withNul("HTTP/1.1 200 O\0K\r\n\r\n"), "NUL byte in response header"},
        {"bare cr in value", "HTTP/1.1 200 OK\r\nX: a\rb\r\n\r\n", "Bare CR in response header"},
        {"bare cr ends the head", "HTTP/1.1 200 OK\r\nX: a\r\n\r\r\n", "Bare CR in response header"},
        {"cr before status line", "\rHTTP/1.1 200 OK\r\n\r\n", "Bare CR in response header"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HttpHeadParse parse = parseHttpResponseHead(c.input);
        ASSERT_EQ(parse.state, HttpParseState::Error);
        EXPECT_EQ(parse.error, QString::fromLatin1(c.error));
    }
}

// Header lines of `lineSize` bytes each (line end included), `count` of them, after a status line.
QByteArray headWithLines(int count, qsizetype lineSize = 10)
{
    QByteArray head = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "X" + QByteArray::number(i) + ": ";
        // The filler makes up what the name and the line end leave: for "X7: " and a size of 10
        // that is 10 - 4 - 2 = 4 bytes. The name and its line end must therefore fit into
        // lineSize, or the line comes out longer than asked. The whole head is 17 + count *
        // lineSize + 2 bytes.
        head += name + QByteArray(lineSize - name.size() - 2, 'v') + "\r\n";
    }
    return head + "\r\n";
}

TEST(HttpResponseReader, LimitsTheHeadToItsSizeAndLineCount)
{
    // These lines are 10 bytes long, so the line count is reached far below the size limit and the
    // two limits are tested apart.
    const QByteArray lines = headWithLines(HttpMaxHeaderLines);
    EXPECT_EQ(parseHttpResponseHead(lines).state, HttpParseState::Done);
    const HttpHeadParse tooMany = parseHttpResponseHead(headWithLines(HttpMaxHeaderLines + 1));
    EXPECT_EQ(tooMany.error, QStringLiteral("Too many response header lines"));

    // 17 + 299 lines of 1024 + 2 = 306,195, then one line that makes the head exactly 300 KiB.
    QByteArray largest = headWithLines(299, 1024);
    // Takes off the blank line, so that one more header line can follow.
    largest.chop(2);
    // The 7 bytes are "Y: " and the two line ends. After the chop 306,193 bytes are there, so the
    // filler is 307,200 - 306,193 - 7 = 1,000 bytes.
    largest += "Y: " + QByteArray(HttpMaxHeadSize - largest.size() - 7, 'v') + "\r\n\r\n";
    ASSERT_EQ(largest.size(), HttpMaxHeadSize);
    const HttpHeadParse done = parseHttpResponseHead(largest + "body");
    ASSERT_EQ(done.state, HttpParseState::Done);
    EXPECT_EQ(done.consumed, HttpMaxHeadSize);

    QByteArray over = largest;
    // Four bytes from the end is just before the two closing line ends, so the last value grows by
    // one byte and the head stays well formed, one byte too large.
    over.insert(over.size() - 4, 'v');
    const HttpHeadParse tooLarge = parseHttpResponseHead(over);
    EXPECT_EQ(tooLarge.error, QStringLiteral("Response header too large"));
    // Known as soon as the limit is reached, before the rest of the head arrives.
    EXPECT_EQ(parseHttpResponseHead(over.first(HttpMaxHeadSize)).error,
              QStringLiteral("Response header too large"));
    // One byte less is still undecided: the two bytes missing from `over` could not be known to
    // break the limit yet.
    EXPECT_EQ(parseHttpResponseHead(over.first(HttpMaxHeadSize - 1)).state, HttpParseState::NeedMore);
    // Interim answers share the room: the parser is told what is left.
    EXPECT_EQ(HttpHeadParser(HttpHeadParser::Section::Head, 100).resume(headWithLines(9)).state,
              HttpParseState::Error);
    // Nine lines of 10 bytes make 17 + 90 + 2 = 109 bytes, which a limit of 109 just admits and
    // 100 does not. The limit itself is thus an allowed size.
    EXPECT_EQ(HttpHeadParser(HttpHeadParser::Section::Head, 109).resume(headWithLines(9)).state,
              HttpParseState::Done);
}

TEST(HttpResponseReader, ReadsAHeadInPiecesWithWorkLinearInItsSize)
{
    // Just under both limits; fed a few bytes at a time, as a slow server would send it.
    const QByteArray head = headWithLines(HttpMaxHeaderLines - 1, 300);
    ASSERT_LT(head.size(), HttpMaxHeadSize);
    const QByteArray data = head + "body";
    // A step of 1 stops inside every line end, 7 falls at shifting places in the lines, and 4096
    // brings many lines at once. With a step of 1, a parser that began again at the front each
    // time would look at more than 40 billion bytes for this head of about 300,000, which is what
    // the bound on examined() rules out.
    for (const qsizetype step : {qsizetype(1), qsizetype(7), qsizetype(4096)}) {
        SCOPED_TRACE(step);
        HttpHeadParser parser;
        HttpHeadParse parse;
        // resume gets everything received so far, from the first byte, not just the new piece. The
        // loop relies on a fresh HttpHeadParse being in state NeedMore, and it ends at the latest
        // when `end` passes the data, which holds a complete head.
        for (qsizetype end = step; parse.state == HttpParseState::NeedMore; end += step)
            parse = parser.resume(QByteArrayView(data).first(std::min(end, data.size())));
        ASSERT_EQ(parse.state, HttpParseState::Done);
        EXPECT_EQ(parse.consumed, head.size());
        EXPECT_EQ(parse.head.headers.size(), HttpMaxHeaderLines - 1);
        // "X998: " and the line end take 8 of the 300 bytes. A value put together from many pieces
        // must still be whole.
        EXPECT_EQ(parse.head.header("X998"), QByteArray(300 - 8, 'v'));
        // Every byte is searched for its line end once and read once more when its line is taken.
        EXPECT_LE(parser.examined(), 2 * head.size());
    }
}

TEST(HttpResponseReader, ReadsTrailersWithTheSameRules)
{
    // Trailers have no status line, so the first line is already a header: 10 + 6 + 2 = 18 bytes,
    // and "next" stays for whoever reads on.
    HttpHeadParser trailers(HttpHeadParser::Section::Trailers);
    const HttpHeadParse done = trailers.resume("X-Sum: 5\r\nY: z\r\n\r\nnext");
    ASSERT_EQ(done.state, HttpParseState::Done);
    EXPECT_EQ(done.consumed, 18);
    EXPECT_EQ(done.head.headers.size(), 2);
    // A blank line at once means no trailers and is complete, whereas in front of a status line it
    // would be skipped.
    EXPECT_EQ(HttpHeadParser(HttpHeadParser::Section::Trailers).resume("\r\n").consumed, 2);
    // Read as a trailer, a status line is a header line without a colon.
    EXPECT_EQ(HttpHeadParser(HttpHeadParser::Section::Trailers).resume("HTTP/1.1 200 OK\r\n\r\n").state,
              HttpParseState::Error);
    // No blank line ever comes here; the line count alone has to stop it, one line past the
    // maximum.
    QByteArray endless;
    for (int i = 0; i <= HttpMaxHeaderLines; ++i)
        endless += "X: y\r\n";
    EXPECT_EQ(HttpHeadParser(HttpHeadParser::Section::Trailers).resume(endless).error,
              QStringLiteral("Too many response header lines"));
}

TEST(HttpResponseReader, HeaderLookupIgnoresCaseAndKeepsRepeats)
{
    const HttpHeadParse parse =
        parseHttpResponseHead("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\ncontent-length:  7 \r\n"
                              "SET-COOKIE: b=2\r\n\r\n");
    ASSERT_EQ(parse.state, HttpParseState::Done);
    EXPECT_EQ(parse.head.header("Content-Length"), "7");
    // Repeats stay separate values in the order they came, whatever the case of their names.
    // Joining them would spoil Set-Cookie, whose values may contain commas.
    EXPECT_EQ(parse.head.headerValues("set-cookie"), (QList<QByteArray>{"a=1", "b=2"}));
    EXPECT_FALSE(parse.head.hasHeader("Location"));
}

TEST(HttpResponseReader, SameResultAtEveryByteBoundary)
{
    const QByteArray head =
        "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nSet-Cookie: id=5\r\nContent-Length: 4\r\n\r\n";
    const QByteArray data = head + "body";
    for (qsizetype cut = 0; cut <= data.size(); ++cut) {
        SCOPED_TRACE(cut);
        const HttpHeadParse parse = parseHttpResponseHead(QByteArrayView(data).first(cut));
        // A cut may fall inside the version, the code or a line end, and none of these may be
        // taken for an error. "HTTP/1.1 30" for example is no valid status line, but it can still
        // become one.
        if (cut < head.size()) {
            EXPECT_EQ(parse.state, HttpParseState::NeedMore);
            continue;
        }
        ASSERT_EQ(parse.state, HttpParseState::Done);
        EXPECT_EQ(parse.consumed, head.size());
        EXPECT_EQ(parse.head.statusCode, 302);
        EXPECT_EQ(parse.head.header("Location"), "/elsewhere");
        EXPECT_EQ(parse.head.headers.size(), 3);
    }
}

TEST(HttpResponseReader, LinesAreLimitedTo16384Bytes)
{
    // The limit is on the line without its line end, so the reason may have 16,384 - 13 = 16,371
    // bytes.
    const QByteArray longest(HttpMaxLineLength - 13, 'r'); // "HTTP/1.1 200 " takes 13
    const QByteArray status = "HTTP/1.1 200 " + longest;
    ASSERT_EQ(status.size(), HttpMaxLineLength);

    EXPECT_EQ(parseHttpResponseHead(status + "\r\n\r\n").state, HttpParseState::Done);
    EXPECT_EQ(parseHttpResponseHead(status + "r\r\n\r\n").state, HttpParseState::Error);
    // The limit holds before the line end arrives, so an endless line is not buffered forever.
    EXPECT_EQ(parseHttpResponseHead(status + "\r").state, HttpParseState::NeedMore);
    EXPECT_EQ(parseHttpResponseHead(status + "r").state, HttpParseState::Error);

    const QByteArray header = "X: " + QByteArray(HttpMaxLineLength - 3, 'v');
    EXPECT_EQ(parseHttpResponseHead("HTTP/1.1 200 OK\r\n" + header + "\r\n\r\n").state, HttpParseState::Done);
    const HttpHeadParse tooLong = parseHttpResponseHead("HTTP/1.1 200 OK\r\n" + header + "v\r\n\r\n");
    EXPECT_EQ(tooLong.state, HttpParseState::Error);
    EXPECT_EQ(tooLong.error, QStringLiteral("Response line too long"));
    // Empty lines in front of the status line are skipped, but not without end: 16,385 line feeds
    // are refused.
    EXPECT_EQ(parseHttpResponseHead(QByteArray(HttpMaxLineLength + 1, '\n')).state, HttpParseState::Error);
}

TEST(HttpResponseReader, ParsesChunkSizeLines)
{
    struct Case
    {
        QByteArray input;
        HttpParseState state;
        qint64 size = 0;
        qsizetype consumed = 0;
    };
    // The size is hexadecimal in either case, leading zeros are allowed, and what follows a
    // semicolon is passed over but counted as consumed. The largest size is 2^63 - 1, the top of
    // qint64; the 17 digits of 10000000000000000 are 2^64 and must fail, not wrap round to 0. "1a"
    // without a line end has to wait, since another digit could follow.
    const Case cases[] = {
        {"1a\r\nrest", HttpParseState::Done, 26, 4},
        {"0\r\n", HttpParseState::Done, 0, 3},
        {"FfFf\n", HttpParseState::Done, 0xffff, 5},
        {"000010\r\n", HttpParseState::Done, 16, 8},
        {"A;name=value;flag\r\n", HttpParseState::Done, 10, 19},
        {"a ; ext=\"q\"\r\n", HttpParseState::Done, 10, 13},
        {"7fffffffffffffff\r\n", HttpParseState::Done, 0x7fffffffffffffff, 18},
        {"1a", HttpParseState::NeedMore},
        {"", HttpParseState::NeedMore},
        {"\r\n", HttpParseState::Error},
        {"xyz\r\n", HttpParseState::Error},
        {"-1\r\n", HttpParseState::Error},
        {"1 2\r\n", HttpParseState::Error},
        {"10000000000000000\r\n", HttpParseState::Error},
        {QByteArray(HttpMaxLineLength + 1, '0'), HttpParseState::Error},
    };
    for (const Case &c : cases) {
        // Cut to 40 bytes because the last input is 16,385 zeros.
        SCOPED_TRACE(c.input.left(40).toStdString());
        const HttpChunkSizeParse parse = parseHttpChunkSize(c.input);
        ASSERT_EQ(parse.state, c.state);
        if (c.state == HttpParseState::Done) {
            EXPECT_EQ(parse.size, c.size);
            EXPECT_EQ(parse.consumed, c.consumed);
        }
    }
}

HttpResponseHead headOf(const QByteArray &text)
{
    const HttpHeadParse parse = parseHttpResponseHead(text + "\r\n");
    // EXPECT and not ASSERT, since ASSERT leaves by a plain return, which a function with a result
    // cannot do. A bad head is reported here and the caller goes on with what was parsed.
    EXPECT_EQ(parse.state, HttpParseState::Done) << text.toStdString();
    return parse.head;
}

TEST(HttpResponseReader, DecidesBodyFraming)
{
    struct Case
    {
        QByteArray head;
        bool ok;
        HttpBodyKind kind = HttpBodyKind::None;
        qint64 length = 0;
        bool bodyless = false;
    };
    // The rows follow an order of precedence. Status 1xx, 204 and 304, or the bodyless flag, mean
    // no body whatever the headers say. Next comes Transfer-Encoding, which beats Content-Length:
    // chunked if the list names it last, otherwise read until close. Then Content-Length counts,
    // where 0 means no body, equal repeats agree and "5, 6" is refused. With neither header the
    // body lasts until the connection closes.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n", true, HttpBodyKind::ContentLength, 100},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n", true, HttpBodyKind::ContentLength,
         5},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", true, HttpBodyKind::None},
        {"HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n", true, HttpBodyKind::None},
        {"HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n", true, HttpBodyKind::None},
        {"HTTP/1.1 100 Continue\r\n", true, HttpBodyKind::None},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n", true, HttpBodyKind::None, 0, true},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n", true, HttpBodyKind::Chunked},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: 3\r\n", true,
         HttpBodyKind::Chunked},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n", true, HttpBodyKind::UntilClose},
        {"HTTP/1.1 200 OK\r\n", true, HttpBodyKind::UntilClose},
        {"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length:\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5, 6\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.head.toStdString());
        const Result<HttpBodyFraming> framing = decideHttpBodyFraming(headOf(c.head), c.bodyless);
        ASSERT_EQ(framing.ok(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(framing.value().kind, c.kind);
        EXPECT_EQ(framing.value().length, c.length);
    }
}

TEST(HttpResponseReader, KnowsWhenTheServerCloses)
{
    EXPECT_TRUE(httpAnswerClosesConnection(headOf("HTTP/1.1 200 OK\r\nConnection: close\r\n")));
    EXPECT_TRUE(httpAnswerClosesConnection(headOf("HTTP/1.1 200 OK\r\nConnection: Upgrade, Close\r\n")));
    EXPECT_TRUE(httpAnswerClosesConnection(headOf("HTTP/1.0 200 OK\r\n")));
    EXPECT_TRUE(
        httpAnswerClosesConnection(headOf("HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n")));
    EXPECT_FALSE(httpAnswerClosesConnection(headOf("HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\n")));
    EXPECT_FALSE(httpAnswerClosesConnection(headOf("HTTP/1.1 200 OK\r\n")));
    EXPECT_FALSE(httpAnswerClosesConnection(headOf("HTTP/1.1 200 OK\r\nX-Note: close\r\n")));
}

TEST(HttpResponseReader, ReadsSingleLines)
{
    // An empty line is a result, not a reason to wait. This is the input after a chunk's data:
    // first the line end that closes the data, then the next size line, which must be left unread.
    const HttpLineParse line = parseHttpLine("\r\n0\r\n");
    ASSERT_EQ(line.state, HttpParseState::Done);
    EXPECT_TRUE(line.line.isEmpty());
    EXPECT_EQ(line.consumed, 2);
    EXPECT_EQ(parseHttpLine("Trailer: x").state, HttpParseState::NeedMore);
}

} // namespace
