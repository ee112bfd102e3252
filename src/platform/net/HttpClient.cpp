#include "HttpClient.h"

#include "FileBodySink.h"
#include "HttpBodySink.h"
#include "HttpHeadParser.h"
#include "HttpRequestBuilder.h"
#include "HttpResponseReader.h"
#include "SocketConnection.h"
#include "SocketError.h"

#include <QUrl>

#include <algorithm>
#include <cerrno>

namespace Zovt::Platform {

using namespace std::chrono_literals;

namespace {

constexpr qint64 WorkStep = 32768;
constexpr qsizetype ReceiveBlock = 256 * 1024;
// For the body of a refused answer, which is read only to keep the connection usable. It limits
// each receive, not the body as a whole.
constexpr std::chrono::milliseconds DiscardTimeout = 2s;

// The error for a close that comes before the answer is complete. readUntilClose() takes the same
// close as the normal end.
Error closedGracefully()
{
    return Error{QStringLiteral("Connection Closed Gracefully.")};
}

// Collects the whole body in memory for get().
class MemoryBodySink : public HttpBodySink
{
public:
    Result<void> open(qint64) override
    {
        m_body.clear();
        return {};
    }
    Result<void> write(QByteArrayView bytes) override
    {
        m_body.append(bytes);
        return {};
    }
    // Moves the body out, so it is called once, after the fetch succeeded.
    QByteArray take() { return std::move(m_body); }

private:
    QByteArray m_body;
};

// The URL cookies are matched against. The query is left out: the target "/a?b=1" on port 8080
// gives the path "/a" with that port, while port 80 stays implicit.
QUrl cookieUrlOf(const HttpAddress &address)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(address.host);
    if (address.port != 80)
        url.setPort(address.port);
    const qsizetype query = address.target.indexOf('?');
    url.setPath(QString::fromUtf8(query < 0 ? address.target : address.target.first(query)),
                QUrl::TolerantMode);
    return url;
}

} // namespace

HttpClient::HttpClient(QObject *parent) : HttpClient(std::make_unique<SocketConnection>(), parent) {}

HttpClient::HttpClient(std::unique_ptr<ByteChannel> channel, QObject *parent)
    : QObject(parent), m_channel(std::move(channel))
{
}

HttpClient::~HttpClient() = default;

void HttpClient::setConnectTimeout(std::chrono::milliseconds timeout)
{
    m_connectTimeout = timeout;
}

void HttpClient::setReadTimeout(std::chrono::milliseconds timeout)
{
    m_readTimeout = timeout;
}

// The channel runs the pump while it connects, sends and receives. The name lookup does not go
// through the channel, so openConnection() hands it m_pump. The pump is not owned.
void HttpClient::setWaitPump(WaitPump *pump)
{
    m_pump = pump;
    m_channel->setWaitPump(pump);
}

Result<QByteArray> HttpClient::get(const QString &url)
{
    MemoryBodySink sink;
    if (Result<void> fetched = fetch(url, sink); !fetched)
        return fetched.error();
    return sink.take();
}

Result<qint64> HttpClient::download(const QString &url, const QString &filePath)
{
    FileBodySink sink(filePath);
    if (Result<void> fetched = fetch(url, sink); !fetched)
        return fetched.error();
    // Reached only after a complete fetch; until this commit filePath keeps its old content.
    return sink.commit();
}

Result<void> HttpClient::fetch(const QString &url, HttpBodySink &sink)
{
    const Result<HttpAddress> parsed = parseHttpAddress(url);
    if (!parsed)
        return parsed.error();
    const HttpAddress &address = parsed.value();
    const QUrl cookieUrl = cookieUrlOf(address);
    const QByteArray request = buildHttpGetRequest(address, m_cookies.headerFor(cookieUrl));

    bool reused = false;
    if (m_channel->isOpen()) {
        if (m_host == address.host && m_port == address.port && m_channel->idleAndUsable())
            reused = true;
        else
            dropConnection();
    }

    Result<HttpResponseHead> head = Error{};
    while (true) {
        if (!reused) {
            if (Result<void> opened = openConnection(address); !opened)
                return opened.error();
        }
        m_pending.clear();
        m_pendingPos = 0;
        bool closedBeforeAnything = false;
        const Result<void> sent = m_channel->sendAll(request, m_readTimeout);
        if (sent)
            head = readHead(closedBeforeAnything);
        else
            head = sent.error();
        if (head)
            break;
        // A kept-alive connection the server dropped meanwhile is replaced once.
        const bool dead = !sent || closedBeforeAnything;
        dropConnection();
        if (!(reused && dead))
            return head.error();
        reused = false;
    }

    const HttpResponseHead &answer = head.value();
    if (Result<void> kept = m_cookies.store(answer.headerValues("Set-Cookie"), cookieUrl); !kept) {
        dropConnection();
        return kept.error();
    }
    const Result<HttpBodyFraming> framing = decideHttpBodyFraming(answer);
    if (!framing) {
        dropConnection();
        return framing.error();
    }

    const bool accepted =
        answer.statusCode >= 200 && answer.statusCode < 300 && !answer.hasHeader("Location");
    m_sink = nullptr;
    if (accepted) {
        const qint64 declared =
            framing.value().kind == HttpBodyKind::ContentLength ? framing.value().length : -1;
        if (Result<void> opened = sink.open(declared); !opened) {
            // A body that cannot be stored is not read.
            dropConnection();
            return opened;
        }
        m_sink = &sink;
    }
    const Result<void> read = readBody(framing.value(), accepted ? m_readTimeout : DiscardTimeout);
    m_sink = nullptr;
    const bool leftover = m_pendingPos < m_pending.size();
    if (!read || leftover || framing.value().kind == HttpBodyKind::UntilClose ||
        httpAnswerClosesConnection(answer))
        dropConnection();
    m_pending.clear();
    m_pendingPos = 0;

    if (!accepted)
        return Error{QString::fromLatin1(answer.statusLine)};
    if (!read)
        return read.error();
    return {};
}

Result<void> HttpClient::openConnection(const HttpAddress &address)
{
    if (!isNumericHost(address.host))
        Q_EMIT status(HttpStatus::Resolving, QStringLiteral("Resolving hostname %1.").arg(address.host));
    // Set before the lookup, so that lookup and connection attempts share one time-out.
    const auto deadline = std::chrono::steady_clock::now() + m_connectTimeout;
    const Result<QList<SocketEndpoint>> endpoints =
        resolveSocketEndpoints(address.host, address.port, m_connectTimeout, m_pump);
    if (!endpoints)
        return endpoints.error();

    // Stands when no endpoint was tried, for instance because the lookup used up the time.
    // Otherwise the error of the last attempt replaces it.
    Error failure = socketError(ETIMEDOUT);
    for (const SocketEndpoint &endpoint : endpoints.value()) {
        // The cast drops fractions, so 0.4 ms left counts as 0 and ends the attempts.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        Q_EMIT status(HttpStatus::Connecting, QStringLiteral("Connecting to %1.").arg(endpoint.text));
        const Result<void> connected = m_channel->connectTo(endpoint, left);
        if (connected) {
            // Recorded only once connected, since fetch() compares them to decide on reuse.
            m_host = address.host;
            m_port = address.port;
            Q_EMIT status(HttpStatus::Connected, QStringLiteral("Connected."));
            return {};
        }
        failure = connected.error();
    }
    return failure;
}

// May be called at any time: the check keeps Disconnected to one signal per connection. m_host and
// m_port stay, as fetch() looks at isOpen() before it compares them.
void HttpClient::dropConnection()
{
    if (!m_channel->isOpen())
        return;
    m_channel->close();
    Q_EMIT status(HttpStatus::Disconnected, QStringLiteral("Disconnected."));
}

// Drops the used bytes and appends one receive of up to 64 KiB. With 100 bytes held and 60 used,
// 40 remain, the buffer grows to 65576, and 500 bytes received leave 540. A failure or a close
// leaves just the unused bytes. Views into m_pending taken before the call are no longer valid
// after it.
Result<qsizetype> HttpClient::fillPending(std::chrono::milliseconds timeout)
{
    if (m_pendingPos > 0) {
        m_pending.remove(0, m_pendingPos);
        m_pendingPos = 0;
    }
    const qsizetype old = m_pending.size();
    m_pending.resize(old + 64 * 1024);
    const Result<qsizetype> got = m_channel->receive(m_pending.data() + old, 64 * 1024, timeout);
    m_pending.resize(old + (got ? got.value() : 0));
    return got;
}

Result<HttpResponseHead> HttpClient::readHead(bool &closedBeforeAnything)
{
    // Interim answers (100 Continue and the like) precede the real one and share its room.
    qsizetype interim = 0;
    HttpHeadParser parser;
    while (true) {
        // The parser keeps offsets from the start of the section. They stay right although
        // fillPending() moves the bytes, because the view begins at m_pendingPos each time.
        const HttpHeadParse parse = parser.resume(QByteArrayView(m_pending).sliced(m_pendingPos));
        if (parse.state == HttpParseState::Error)
            return Error{parse.error};
        if (parse.state == HttpParseState::Done) {
            m_pendingPos += parse.consumed;
            const int code = parse.head.statusCode;
            // 101 is final although it is a 1xx code: after it the connection leaves HTTP, and no
            // other head follows.
            if (code < 100 || code >= 200 || code == 101)
                return parse.head;
            interim += parse.consumed;
            // An interim head of 25 bytes leaves the next one 25 bytes less. A server that keeps
            // sending them therefore ends in the parser's size error, not in an endless loop.
            parser = HttpHeadParser(HttpHeadParser::Section::Head, HttpMaxHeadSize - interim);
            continue;
        }
        // Lets fetch() tell a dropped idle connection from a broken answer: once part of a head is
        // there, a close or reset does not repeat the request.
        const bool nothingYet = m_pending.size() == m_pendingPos;
        const Result<qsizetype> got = fillPending(m_readTimeout);
        if (!got) {
            closedBeforeAnything =
                nothingYet && (m_channel->lastError() == ECONNRESET || m_channel->lastError() == EPIPE);
            return got.error();
        }
        if (got.value() == 0) {
            closedBeforeAnything = nothingYet;
            return closedGracefully();
        }
    }
}

// Gives buffered bytes first, then receives straight into a separate buffer, which spares large
// bodies the way through m_pending. An empty view means the peer closed, so capacity must be above
// 0. The view holds only until the next read.
Result<QByteArrayView> HttpClient::readBodyBytes(qsizetype capacity, std::chrono::milliseconds timeout)
{
    const qsizetype buffered = m_pending.size() - m_pendingPos;
    if (buffered > 0) {
        const qsizetype n = std::min(buffered, capacity);
        const QByteArrayView bytes = QByteArrayView(m_pending).sliced(m_pendingPos, n);
        m_pendingPos += n;
        return bytes;
    }
    if (m_receiveBuffer.isEmpty())
        m_receiveBuffer.resize(ReceiveBlock);
    // Never asks for more than the caller still expects, so a chunk's line end and the next size
    // line are left for fillPending().
    const Result<qsizetype> got =
        m_channel->receive(m_receiveBuffer.data(), std::min(capacity, ReceiveBlock), timeout);
    if (!got)
        return got.error();
    return QByteArrayView(m_receiveBuffer).first(got.value());
}

// Without a sink this succeeds and drops the bytes, so refused bodies go through the same readers.
Result<void> HttpClient::deliver(QByteArrayView bytes)
{
    return m_sink ? m_sink->write(bytes) : Result<void>();
}

Result<void> HttpClient::readBody(const HttpBodyFraming &framing, std::chrono::milliseconds timeout)
{
    switch (framing.kind) {
    case HttpBodyKind::None:
        return {};
    case HttpBodyKind::ContentLength:
        return readCounted(framing.length, timeout);
    case HttpBodyKind::UntilClose:
        return readUntilClose(timeout);
    case HttpBodyKind::Chunked:
        return readChunked(timeout);
    }
    return {};
}

// Splits a large step into signals at most WorkStep apart: from 0 to 70000 it reports 32768, 65536
// and 70000.
void HttpClient::reportProgress(qint64 &reported, qint64 total)
{
    while (total - reported > WorkStep) {
        reported += WorkStep;
        Q_EMIT work(WorkMode::Read, reported);
    }
    if (total > reported) {
        reported = total;
        Q_EMIT work(WorkMode::Read, total);
    }
}

// Reads exactly `count` bytes, for a declared length or for one chunk. A body of 300000 bytes is
// asked for as 262144 at most, then the rest. Every way out emits workEnd, to match workBegin.
Result<void> HttpClient::readCounted(qint64 count, std::chrono::milliseconds timeout)
{
    Q_EMIT workBegin(WorkMode::Read, count);
    qint64 done = 0;
    qint64 reported = 0;
    while (done < count) {
        const Result<QByteArrayView> got =
            readBodyBytes(qsizetype(std::min<qint64>(count - done, ReceiveBlock)), timeout);
        if (!got || got.value().isEmpty()) {
            Q_EMIT workEnd(WorkMode::Read);
            return got ? closedGracefully() : got.error();
        }
        if (Result<void> stored = deliver(got.value()); !stored) {
            Q_EMIT workEnd(WorkMode::Read);
            return stored;
        }
        done += got.value().size();
        reportProgress(reported, done);
    }
    Q_EMIT workEnd(WorkMode::Read);
    return {};
}

// Here the peer's close is the regular end, and fetch() drops the connection afterwards.
Result<void> HttpClient::readUntilClose(std::chrono::milliseconds timeout)
{
    Q_EMIT workBegin(WorkMode::Read, 0);
    qint64 done = 0;
    qint64 reported = 0;
    while (true) {
        const Result<QByteArrayView> got = readBodyBytes(ReceiveBlock, timeout);
        if (!got || got.value().isEmpty()) {
            Q_EMIT workEnd(WorkMode::Read);
            if (!got)
                return got.error();
            return {};
        }
        if (Result<void> stored = deliver(got.value()); !stored) {
            Q_EMIT workEnd(WorkMode::Read);
            return stored;
        }
        done += got.value().size();
        reportProgress(reported, done);
    }
}

// The line is a view into m_pending, valid until the next fillPending().
Result<QByteArrayView> HttpClient::readLine(std::chrono::milliseconds timeout)
{
    while (true) {
        const HttpLineParse line = parseHttpLine(QByteArrayView(m_pending).sliced(m_pendingPos));
        if (line.state == HttpParseState::Error)
            return Error{line.error};
        if (line.state == HttpParseState::Done) {
            m_pendingPos += line.consumed;
            return line.line;
        }
        const Result<qsizetype> got = fillPending(timeout);
        if (!got)
            return got.error();
        if (got.value() == 0)
            return closedGracefully();
    }
}

// Repeats size line, data and line end until a size of 0. For "5\r\nhello\r\n0\r\n\r\n" it reads
// the size 5, delivers "hello", finds the empty rest of that line, reads the size 0 and ends at
// the blank line.
Result<void> HttpClient::readChunked(std::chrono::milliseconds timeout)
{
    Q_EMIT status(HttpStatus::ChunkedBody, QStringLiteral("Receiving a chunked body."));
    while (true) {
        HttpChunkSizeParse size;
        while (true) {
            // Nothing is used up until the size line is complete, so after each receive it is
            // parsed again from its start.
            size = parseHttpChunkSize(QByteArrayView(m_pending).sliced(m_pendingPos));
            if (size.state == HttpParseState::Error)
                return Error{size.error};
            if (size.state == HttpParseState::Done)
                break;
            const Result<qsizetype> got = fillPending(timeout);
            if (!got)
                return got.error();
            if (got.value() == 0)
                return closedGracefully();
        }
        m_pendingPos += size.consumed;

        if (size.size == 0) {
            // Trailer lines up to the blank line end the body.
            HttpHeadParser trailers(HttpHeadParser::Section::Trailers);
            while (true) {
                const HttpHeadParse parse = trailers.resume(QByteArrayView(m_pending).sliced(m_pendingPos));
                if (parse.state == HttpParseState::Error)
                    return Error{parse.error};
                if (parse.state == HttpParseState::Done) {
                    m_pendingPos += parse.consumed;
                    return {};
                }
                const Result<qsizetype> got = fillPending(timeout);
                if (!got)
                    return got.error();
                if (got.value() == 0)
                    return closedGracefully();
            }
        }
        if (Result<void> chunk = readCounted(size.size, timeout); !chunk)
            return chunk;
        // Directly after the data only a line end may follow. Anything else means that size and
        // data disagree, and the next size line could not be found.
        const Result<QByteArrayView> end = readLine(timeout);
        if (!end)
            return end.error();
        if (!end.value().isEmpty())
            return Error{QStringLiteral("Malformed chunked body")};
    }
}

} // namespace Zovt::Platform
