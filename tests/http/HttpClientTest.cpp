#include "ClosedPort.h"
#include "EventLog.h"
#include "QtPrinting.h"
#include "ScriptedServer.h"

#include "platform/net/HttpClient.h"
#include "platform/net/HttpResponseReader.h"
#include "platform/net/ReplayChannel.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace Zovt::Platform;
using Zovt::Test::ScriptedServer;
using Answer = ScriptedServer::Answer;
using namespace std::chrono_literals;

namespace {

// Takes the answer by value and changes only that copy, so the call can be nested inside a table
// row.
Answer inPieces(Answer answer, qsizetype size)
{
    answer.pieceSize = size;
    return answer;
}

// The count runs from the first byte of the answer, head included: callers add head.size() to
// stall inside the body, and 0 stalls before the status line.
Answer stallingAfter(Answer answer, qsizetype bytes)
{
    answer.stallAfter = bytes;
    return answer;
}

// The events of a fresh connection to 127.0.0.1, then `after`.
QStringList connected(std::initializer_list<const char *> after = {})
{
    // An address given in digits needs no name lookup, so Resolving is absent here.
    return events({"Connecting", "Connected"}) + events(after);
}

// A declared length opens with that number, a body that runs until the close opens with 0, and in
// a chunked body each chunk that carries data gets a begin and end of its own. An empty body sends
// no body signals at all.
TEST(HttpClient, DeliversEachKindOfBody)
{
    // 3 * 1048576 + 7 is 3145735, the number in the events below; three copies in a row make
    // 9437205. The extra 7 keeps the size off any power-of-two boundary.
    const QByteArray large = randomBytes(3 * 1024 * 1024 + 7);
    // 40000 is 9C40 in hex, the size line of the second chunk. It is above 32768, so EventLog
    // accepts it only when the client reports it in at least two steps.
    const QByteArray chunk = randomBytes(40000);
    const QByteArray rest = randomBytes(50000);
    struct Case
    {
        const char *name;
        Answer answer;
        QByteArray body;
        QStringList events;
    };
    const Case cases[] = {
        {"content length in pieces", inPieces(ScriptedServer::reply("HTTP/1.1 200 OK", chunk), 8192), chunk,
         connected({"begin 40000", "work 40000", "end"})},
        {"large content length", ScriptedServer::reply("HTTP/1.1 200 OK", large), large,
         connected({"begin 3145735", "work 3145735", "end"})},
        {"byte by byte", inPieces(ScriptedServer::reply("HTTP/1.1 201 Created", "abc", {"X-A: b"}), 1), "abc",
         connected({"begin 3", "work 3", "end"})},
        {"chunked",
         raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n9C40\r\n" + chunk +
             "\r\n0\r\nX-Trailer: t\r\n\r\n"),
         "hello" + chunk,
         connected({"ChunkedBody", "begin 5", "work 5", "end", "begin 40000", "work 40000", "end"})},
        {"chunked in pieces",
         inPieces(
             raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"), 2),
         "abcde", connected({"ChunkedBody", "begin 3", "work 3", "end", "begin 2", "work 2", "end"})},
        {"until close", raw("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\n\r\n" + rest, true), rest,
         connected({"begin 0", "work 50000", "end", "Disconnected"})},
        {"large until close", raw("HTTP/1.1 200 OK\r\n\r\n" + large + large + large, true),
         large + large + large, connected({"begin 0", "work 9437205", "end", "Disconnected"})},
        {"no content", raw("HTTP/1.1 204 No Content\r\n\r\n"), "", connected()},
        {"content length 0", ScriptedServer::reply("HTTP/1.1 200 OK", ""), "", connected()},
        {"interim answer first",
         raw("HTTP/1.1 100 Continue\r\n\r\n" + ScriptedServer::reply("HTTP/1.1 200 OK", "abc").bytes), "abc",
         connected({"begin 3", "work 3", "end"})},
        {"http/1.0 closes", raw("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc"), "abc",
         connected({"begin 3", "work 3", "end", "Disconnected"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.answer});
        HttpClient client;
        EventLog log(client);
        const Result<QByteArray> body = client.get(server.url(QStringLiteral("/f")));
        // ASSERT leaves the whole test, so the rows after a failed one do not run; EXPECT would go
        // on to body.value() without a body.
        ASSERT_TRUE(body.ok()) << body.error().message.toStdString();
        EXPECT_EQ(body.value(), c.body);
        EXPECT_EQ(log.events, c.events);
        EXPECT_EQ(log.faults, QStringList());
    }
}

// Success takes a 2xx status and no Location header, which is why even a 200 fails in one row. The
// error text is the status line as received, double and trailing blanks included.
TEST(HttpClient, FailsOnAnyAnswerButPlain2xxAfterReadingItsBody)
{
    struct Case
    {
        const char *name;
        Answer answer;
        QString error;
        QStringList events;
    };
    const Case cases[] = {
        {"not found", ScriptedServer::reply("HTTP/1.1 404 Not Found", "<html>missing</html>"),
         QStringLiteral("HTTP/1.1 404 Not Found"), connected({"begin 20", "work 20", "end"})},
        {"redirect",
         ScriptedServer::reply("HTTP/1.1 302 Found", "moved", {"Location: http://127.0.0.1:1/elsewhere"}),
         QStringLiteral("HTTP/1.1 302 Found"), connected({"begin 5", "work 5", "end"})},
        {"ok with location", ScriptedServer::reply("HTTP/1.1 200 OK", "x", {"Location: /other"}),
         QStringLiteral("HTTP/1.1 200 OK"), connected({"begin 1", "work 1", "end"})},
        {"not modified", raw("HTTP/1.1 304 Not Modified\r\n\r\n"),
         QStringLiteral("HTTP/1.1 304 Not Modified"), connected()},
        {"server error chunked",
         raw("HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: "
             "chunked\r\n\r\n4\r\noops\r\n0\r\n\r\n"),
         QStringLiteral("HTTP/1.1 500 Internal Server Error"),
         connected({"ChunkedBody", "begin 4", "work 4", "end"})},
        {"odd reason kept", ScriptedServer::reply("HTTP/1.1 503  Busy  ", ""),
         QStringLiteral("HTTP/1.1 503  Busy  "), connected()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The follow-up on the same connection proves the discarded body was read exactly.
        ScriptedServer server({c.answer, ScriptedServer::reply("HTTP/1.1 200 OK", "next")});
        HttpClient client;
        EventLog log(client);
        const Result<QByteArray> first = client.get(server.url());
        ASSERT_FALSE(first.ok());
        EXPECT_EQ(first.error().message, c.error);
        // Emptying the log here keeps the follow-up's signals out of this comparison; the check of
        // faults at the end still covers both requests.
        EXPECT_EQ(log.take(), c.events);
        const Result<QByteArray> second = client.get(server.url());
        ASSERT_TRUE(second.ok()) << second.error().message.toStdString();
        EXPECT_EQ(second.value(), "next");
        EXPECT_EQ(server.connectionCount(), 1);
        EXPECT_EQ(server.requests().size(), 2);
        EXPECT_EQ(log.faults, QStringList());
    }
}

// A 101 is the last HTTP on its connection, never an interim answer before the real one: what
// follows is another protocol's, and the connection is not used again.
TEST(HttpClient, ASwitchingProtocolsAnswerIsFinalAndEndsItsConnection)
{
    const QByteArray switching =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
    for (const QByteArray &after : {QByteArray(), ScriptedServer::reply("HTTP/1.1 200 OK", "abc").bytes}) {
        SCOPED_TRACE(after.isEmpty() ? "nothing after it" : "an answer after it");
        ScriptedServer server({raw(switching + after), ScriptedServer::reply("HTTP/1.1 200 OK", "next")});
        HttpClient client;
        EventLog log(client);
        const Result<QByteArray> first = client.get(server.url());
        ASSERT_FALSE(first.ok()) << first.value().toStdString();
        EXPECT_EQ(first.error().message, QStringLiteral("HTTP/1.1 101 Switching Protocols"));
        EXPECT_EQ(log.take(), connected({"Disconnected"}));
        EXPECT_EQ(client.get(server.url()).value(), "next");
        EXPECT_EQ(server.connectionCount(), 2);
    }
}

// A body that breaks off still gets its end signal before Disconnected, so begin and end stay
// paired. A close between chunks finds no body open, so no second begin or end appears.
TEST(HttpClient, ReportsBrokenAndStalledAnswers)
{
    const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray lengthHead = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
    const QString closed = QStringLiteral("Connection Closed Gracefully.");
    // 110 is ETIMEDOUT on Linux; the text after the line feed belongs to the same message.
    const QString timedOut = QStringLiteral("Socket Error # 110\nConnection timed out");
    Answer silentClose;
    silentClose.closeWithoutAnswer = true;
    struct Case
    {
        const char *name;
        Answer answer;
        QString error;
        QStringList events;
    };
    const Case cases[] = {
        {"closed before status line", silentClose, closed, connected({"Disconnected"})},
        {"closed inside status line", raw("HTTP/1.1 20", true), closed, connected({"Disconnected"})},
        {"closed inside chunk", raw(chunkedHead + "5\r\nhello\r\n10\r\nabc", true), closed,
         connected({"ChunkedBody", "begin 5", "work 5", "end", "begin 16", "work 3", "end", "Disconnected"})},
        {"closed between chunks", raw(chunkedHead + "5\r\nhello\r\n", true), closed,
         connected({"ChunkedBody", "begin 5", "work 5", "end", "Disconnected"})},
        {"closed before content length", raw(lengthHead + QByteArray(10, 'x'), true), closed,
         connected({"begin 100", "work 10", "end", "Disconnected"})},
        {"stall before status line", stallingAfter(ScriptedServer::reply("HTTP/1.1 200 OK", "x"), 0),
         timedOut, connected({"Disconnected"})},
        {"stall inside body", stallingAfter(raw(lengthHead + QByteArray(100, 'x')), lengthHead.size() + 10),
         timedOut, connected({"begin 100", "work 10", "end", "Disconnected"})},
        {"header line too long", raw("HTTP/1.1 200 OK\r\nX: " + QByteArray(20000, 'v') + "\r\n\r\n"),
         QStringLiteral("Response line too long"), connected({"Disconnected"})},
        {"bad chunk size", raw(chunkedHead + "zz\r\n"), QStringLiteral("Invalid chunk size line"),
         connected({"ChunkedBody", "Disconnected"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.answer});
        HttpClient client;
        // Bounds the two stall rows; the others end in a close or a parse error without waiting
        // for it.
        client.setReadTimeout(300ms);
        EventLog log(client);
        const Result<QByteArray> body = client.get(server.url());
        ASSERT_FALSE(body.ok());
        EXPECT_EQ(body.error().message, c.error);
        EXPECT_EQ(log.events, c.events);
        EXPECT_EQ(log.faults, QStringList());
        EXPECT_EQ(server.connectionCount(), 1); // a fresh connection is never retried
    }
}

// Discarding an error page has a time limit of its own, apart from the read timeout. With that
// timeout at 60 s, a client that waited for it would miss the 10 s bound, which is wide enough to
// allow for a slow machine.
TEST(HttpClient, GivesUpDiscardingAStalledErrorPageAfterTwoSeconds)
{
    const QByteArray head = "HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\n";
    ScriptedServer server({stallingAfter(raw(head + QByteArray(100, 'x')), head.size() + 5)});
    HttpClient client;
    client.setReadTimeout(60s);
    EventLog log(client);
    const auto start = std::chrono::steady_clock::now();
    const Result<QByteArray> body = client.get(server.url());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_FALSE(body.ok());
    // The status line stays the error; the stall does not replace it. Since 95 of the 100 declared
    // bytes never came, the connection cannot carry another answer and is dropped.
    EXPECT_EQ(body.error().message, QStringLiteral("HTTP/1.1 404 Not Found"));
    EXPECT_EQ(log.events, connected({"begin 100", "work 5", "end", "Disconnected"}));
}

// 111 is ECONNREFUSED on Linux and -2 is EAI_NONAME in glibc. The log stops at the step that
// failed, and Disconnected is absent because there was no connection to lose.
TEST(HttpClient, ReportsConnectionFailuresWithTheSystemErrorNumber)
{
    {
        ClosedPort port;
        HttpClient client;
        EventLog log(client);
        const Result<QByteArray> body = client.get(QStringLiteral("http://127.0.0.1:%1/").arg(port.port()));
        ASSERT_FALSE(body.ok());
        EXPECT_EQ(body.error().message, QStringLiteral("Socket Error # 111\nConnection refused"));
        EXPECT_EQ(log.events, QStringList{QStringLiteral("Connecting")});
    }
    {
        HttpClient client;
        EventLog log(client);
        // The top-level name invalid is reserved so that it does not resolve, which makes the
        // lookup fail without relying on some unused real name.
        const Result<QByteArray> body = client.get(QStringLiteral("http://nohost.invalid/schedule.zip"));
        ASSERT_FALSE(body.ok());
        EXPECT_EQ(body.error().message, QStringLiteral("Socket Error # -2\nHost not found"));
        EXPECT_EQ(log.events, QStringList{QStringLiteral("Resolving")});
    }
}

TEST(HttpClient, ResolvesHostNames)
{
    ScriptedServer server({ScriptedServer::reply("HTTP/1.1 200 OK", "hi")});
    HttpClient client;
    EventLog log(client);
    const Result<QByteArray> body = client.get(QStringLiteral("http://localhost:%1/").arg(server.port()));
    ASSERT_TRUE(body.ok()) << body.error().message.toStdString();
    ASSERT_GE(log.events.size(), 3);
    // Only the first event and the presence of Connected are checked: localhost may map to more
    // than one address, so the steps in between can differ from machine to machine.
    EXPECT_EQ(log.events[0], QStringLiteral("Resolving"));
    EXPECT_TRUE(log.events.contains(QStringLiteral("Connected")));
    // With value(0) a missing request gives an empty array, so the check fails instead of reading
    // past the list.
    EXPECT_TRUE(server.requests().value(0).contains(
        "\r\nHost: localhost:" + QByteArray::number(server.port()) + "\r\n"));
}

// The whole request is compared as one string, so the order of the headers counts too. The path
// goes out as written, with its raw space and with %20 left undecoded, while the fragment #top is
// cut off.
TEST(HttpClient, SendsExactlyTheExpectedRequest)
{
    ScriptedServer server({ScriptedServer::reply("HTTP/1.1 200 OK", "")});
    HttpClient client;
    ASSERT_TRUE(client.get(server.url(QStringLiteral("/dl/show time.zip?v=1&x=%20#top"))).ok());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0], "GET /dl/show time.zip?v=1&x=%20 HTTP/1.1\r\n"
                                    "Content-Type: text/html\r\n"
                                    "Host: 127.0.0.1:" +
                                        QByteArray::number(server.port()) +
                                        "\r\n"
                                        "Accept: text/html, */*\r\n"
                                        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                        "\r\n");
}

// Cookies go back as name=value pairs in the order they were set, without attributes such as Path.
// One set by a failed request counts as well, which is why the third request carries seen=1 from
// the 404.
TEST(HttpClient, SendsBackTheCookiesTheServerSet)
{
    ScriptedServer server({
        ScriptedServer::reply("HTTP/1.1 200 OK", "",
                              {"Set-Cookie: sid=abc123; Path=/", "Set-Cookie: lang=en"}),
        ScriptedServer::reply("HTTP/1.1 404 Not Found", "", {"Set-Cookie: seen=1; Path=/"}),
        ScriptedServer::reply("HTTP/1.1 200 OK", ""),
    });
    HttpClient client;
    EXPECT_TRUE(client.get(server.url(QStringLiteral("/a"))).ok());
    EXPECT_FALSE(client.get(server.url(QStringLiteral("/b"))).ok());
    EXPECT_TRUE(client.get(server.url(QStringLiteral("/c"))).ok());
    const QList<QByteArray> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_FALSE(requests[0].contains("Cookie"));
    // Matching the end of the request pins Cookie as the last header, with all pairs joined on one
    // line.
    EXPECT_TRUE(requests[1].endsWith("\r\nCookie: sid=abc123; lang=en\r\n\r\n")) << requests[1].toStdString();
    EXPECT_TRUE(requests[2].endsWith("\r\nCookie: sid=abc123; lang=en; seen=1\r\n\r\n"))
        << requests[2].toStdString();
}

// A lost connection must not surface as an error of the second get: the client notices it,
// connects again and still delivers the answer.
TEST(HttpClient, KeepsTheConnectionOnlyWhileTheServerDoes)
{
    const Answer ok = ScriptedServer::reply("HTTP/1.1 200 OK", "ok");
    Answer closeAfterOk = ok;
    closeAfterOk.closeAfter = true;
    Answer silentClose;
    silentClose.closeWithoutAnswer = true;
    struct Case
    {
        const char *name;
        QList<Answer> script;
        int connections;
        QStringList secondEvents;
    };
    // With an announced close, Disconnected already falls into the first get and goes away with
    // take(), so the second one starts at Connecting. In the last row the server takes the second
    // request and closes; the client repeats it, which makes three requests over two connections,
    // one request for each script entry.
    const Case cases[] = {
        {"kept alive", {ok, ok}, 1, events({"begin 2", "work 2", "end"})},
        {"announced close",
         {ScriptedServer::reply("HTTP/1.1 200 OK", "ok", {"Connection: close"}), ok},
         2,
         connected({"begin 2", "work 2", "end"})},
        {"closed while idle", {closeAfterOk, ok}, 2, {}},
        {"closed instead of answering", {ok, silentClose, ok}, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        HttpClient client;
        EventLog log(client);
        const Result<QByteArray> first = client.get(server.url());
        ASSERT_TRUE(first.ok()) << first.error().message.toStdString();
        log.take();
        const Result<QByteArray> second = client.get(server.url());
        ASSERT_TRUE(second.ok()) << second.error().message.toStdString();
        EXPECT_EQ(second.value(), "ok");
        EXPECT_EQ(server.connectionCount(), c.connections);
        EXPECT_EQ(server.requests().size(), c.script.size());
        if (!c.secondEvents.isEmpty())
            EXPECT_EQ(log.events, c.secondEvents);
        else // the dead connection is reported, then a fresh one is made
            EXPECT_EQ(log.events,
                      events({"Disconnected", "Connecting", "Connected", "begin 2", "work 2", "end"}));
    }
}

// What one replayed GET produced. bodyOrError holds the body when ok is true and the error text
// otherwise, so one comparison serves both results.
struct Outcome
{
    bool ok = false;
    QByteArray bodyOrError;
    QStringList events;
    int reads = 0;
};

// Plays `answer` to one GET, handed out in reads of the given sizes.
Outcome replay(const QByteArray &answer, QList<qsizetype> readSizes = {})
{
    auto channel = std::make_unique<ReplayChannel>(answer, std::move(readSizes));
    // The client takes over the channel, so this bare pointer is valid only while client lives;
    // readCount() has to be called before replay() returns.
    ReplayChannel *replayed = channel.get();
    HttpClient client(std::move(channel));
    EventLog log(client);
    // A numeric address gives no Resolving, which lets callers compare these events with
    // connected().
    const Result<QByteArray> body = client.get(QStringLiteral("http://127.0.0.1/f"));
    EXPECT_EQ(log.faults, QStringList());
    Outcome outcome{body.ok(), body ? body.value() : body.error().message.toUtf8(), log.events,
                    replayed->readCount()};
    return outcome;
}

// Each answer is replayed once with the default reads and then in three splits, and all must
// agree. The events can be compared because EventLog folds a run of work signals into its last
// value, so their number, which may vary with the reads, drops out.
TEST(HttpClient, SameOutcomeHoweverTheAnswerIsSplit)
{
    const QByteArray data = randomBytes(100000);
    // Broken answers are in the list too, because an error must not depend on where a read ends.
    // 186A0 is 100000 in hex, the length of data. The answer with a NUL byte states its length, 17
    // + 3 + 1 + 4 = 25, because a plain char pointer would end at the NUL.
    const QByteArray answers[] = {
        ScriptedServer::reply("HTTP/1.1 200 OK", data, {"Set-Cookie: a=b"}).bytes,
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n186A0\r\n" + data +
            "\r\n0\r\nT: 1\r\n\r\n",
        "HTTP/1.0 200 OK\r\n\r\n" + data,
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 4\r\n\r\nmove",
        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\ncut",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n3\r\nab",
        "HTTP/1.1 200 OK\r\nX: " + QByteArray(HttpMaxLineLength, 'v') + "\r\n\r\n",
        QByteArray("HTTP/1.1 200 OK\r\nX: \0\r\n\r\n", 25),
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcdeXX\r\n",
        "<html>not http</html>",
    };
    for (const QByteArray &answer : answers) {
        SCOPED_TRACE(answer.left(60).toStdString());
        const Outcome whole = replay(answer);
        // One list entry for each byte of the answer means that the ones cannot run out early. In
        // the last split, the first read of 20 ends three bytes into the line that follows a
        // 17-byte status line.
        for (const QList<qsizetype> &sizes :
             {QList<qsizetype>(answer.size(), 1), QList<qsizetype>(answer.size(), 7),
              QList<qsizetype>{20, 1, 3000}}) {
            const Outcome split = replay(answer, sizes);
            EXPECT_EQ(split.ok, whole.ok);
            EXPECT_EQ(split.bodyOrError, whole.bodyOrError);
            EXPECT_EQ(split.events, whole.events);
        }
    }
}

// Every chunk's data must be followed by exactly a line end; whatever else stands there is an error,
// never taken as the start of the next size line.
TEST(HttpClient, RefusesMalformedChunkFraming)
{
    const QByteArray head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray malformed = "Malformed chunked body";
    const QByteArray badSize = "Invalid chunk size line";
    const QByteArray closed = "Connection Closed Gracefully.";
    struct Case
    {
        QByteArray body;
        bool ok;
        QByteArray bodyOrError;
    };
    // A size line is hex digits, with an optional semicolon and extension. A sign, a 0x prefix or
    // other text after a blank is refused, and so is a stray CR or a NUL in the extension. Where
    // the input merely runs out, the error is the close instead, even after the last chunk if the
    // blank line that ends the trailers is missing. The size in the last row does not fit a signed
    // 64-bit number.
    const Case cases[] = {
        {"3\r\nhel\r\n0\r\n\r\n", true, "hel"},
        {"3\r\nhel\n0\n\n", true, "hel"}, // bare LF line ends, as in the head
        {"3\r\nhello\r\n0\r\n\r\n", false, malformed},
        {"3\r\nhel0\r\n\r\n", false, malformed},
        {"3\r\nhel \r\n0\r\n\r\n", false, malformed},
        {"3\r\nhel\r\r\n0\r\n\r\n", false, malformed},
        {"3\r\nhe", false, closed},
        {"3\r\nhel", false, closed},
        {"3\r\nhel\r\n0\r\n", false, closed},
        {"\r\nhel\r\n0\r\n\r\n", false, badSize},
        {"-3\r\nhel\r\n0\r\n\r\n", false, badSize},
        {"0x3\r\nhel\r\n0\r\n\r\n", false, badSize},
        {"3 x\r\nhel\r\n0\r\n\r\n", false, badSize},
        {"3;a=b\r\nhel\r\n0;c\r\n\r\n", true, "hel"},
        {"3;a\rb\r\nhel\r\n0\r\n\r\n", false, badSize},
        {"3\r\nhel\r\n0;\r\r\r\n\r\n", false, badSize},
        {QByteArray("3;\0\r\nhel\r\n0\r\n\r\n", 15), false, badSize},
        {"80000000000000000\r\n", false, "Chunk size too large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const Outcome outcome = replay(head + c.body);
        EXPECT_EQ(outcome.ok, c.ok);
        // For a refused row this is the error text alone: bytes such as hel that were read before
        // the fault are not handed back.
        EXPECT_EQ(outcome.bodyOrError, c.bodyOrError);
    }
}

TEST(HttpClient, TakesAHeadUpToItsLimitsFromTinyReads)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n";
    // Starts at 1 because Content-Length already takes one line, so the head ends up with exactly
    // HttpMaxHeaderLines header lines. An added line is 8 + 290 + 2 = 300 bytes as long as its
    // number fits in four digits.
    for (int i = 1; i < HttpMaxHeaderLines; ++i)
        head += "X-" + QByteArray::number(i).rightJustified(4, '0') + ": " + QByteArray(290, 'v') + "\r\n";
    head += "\r\n";
    // Keeps the size limit out of play, so that the number of lines alone decides the next two
    // results.
    ASSERT_LT(head.size(), HttpMaxHeadSize);
    const Outcome fine = replay(head + "body", QList<qsizetype>(head.size(), 1));
    EXPECT_TRUE(fine.ok) << fine.bodyOrError.toStdString();
    EXPECT_EQ(fine.bodyOrError, "body");
    // With one-byte reads the head alone takes head.size() of them; a lower count would mean that
    // the split was not applied.
    EXPECT_GE(fine.reads, head.size());

    // Dropping 17 bytes removes the old status line with its line end. The added header A: b then
    // makes one line more than the limit.
    const Outcome tooMany = replay("HTTP/1.1 200 OK\r\nA: b\r\n" + head.sliced(17) + "body");
    EXPECT_EQ(tooMany.bodyOrError, "Too many response header lines");
    EXPECT_EQ(tooMany.events, connected({"Disconnected"}));
    // Interim answers count towards the same limit.
    QByteArray interim;
    // An interim answer is 25 bytes, far too short to be refused by itself, so only a total kept
    // across all the heads can reach the limit.
    while (interim.size() < HttpMaxHeadSize)
        interim += "HTTP/1.1 100 Continue\r\n\r\n";
    EXPECT_EQ(replay(interim + head + "body").bodyOrError, "Response header too large");
    // No line end comes after the status line, and the limit on one line steps in before the limit
    // on the whole head.
    const Outcome endless = replay("HTTP/1.1 200 OK\r\n" + QByteArray(HttpMaxHeadSize, 'x'));
    EXPECT_EQ(endless.bodyOrError, "Response line too long");
}

// The two servers differ only in their port. A client that matched on the host alone would send
// the second request down the first connection; two connections in total show that it opened a new
// one.
TEST(HttpClient, DoesNotReuseAConnectionForAnotherPort)
{
    ScriptedServer one({ScriptedServer::reply("HTTP/1.1 200 OK", "1")});
    ScriptedServer two({ScriptedServer::reply("HTTP/1.1 200 OK", "2")});
    HttpClient client;
    EXPECT_EQ(client.get(one.url()).value(), "1");
    EXPECT_EQ(client.get(two.url()).value(), "2");
    EXPECT_EQ(one.connectionCount() + two.connectionCount(), 2);
}

} // namespace
