#include "HttpClient.h"

#include "HttpRequestBuilder.h"
#include "HttpResponseReader.h"
#include "SocketError.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace Zovt::Platform {

using namespace std::chrono_literals;

namespace {

constexpr qint64 WorkStep = 32768;
constexpr qsizetype ReceiveBlock = 256 * 1024;
// A Content-Length above this is not trusted for one up-front allocation.
constexpr qint64 MaxReserve = qint64(1) << 30;
constexpr std::chrono::milliseconds DiscardTimeout = 2s;
constexpr qsizetype LargeBody = 8 * 1024 * 1024;
constexpr qsizetype LargeReserve = 256 * 1024 * 1024;

Error closedGracefully()
{
    return Error{QStringLiteral("Connection Closed Gracefully.")};
}

// Huge pages spare a big download, written once into a buffer of known size, tens of thousands
// of page faults; that halves its time.
void adviseLargeBuffer(char *data, qint64 size)
{
    constexpr quintptr Huge = 2 * 1024 * 1024;
    if (size < qint64(2 * Huge))
        return;
    const quintptr begin = (quintptr(data) + Huge - 1) & ~(Huge - 1);
    const quintptr end = (quintptr(data) + quintptr(size)) & ~(Huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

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

// Makes room for n more bytes at the end of a body of unknown length and returns where they go.
// Once it is clearly large, one generous reservation (address space only, until written) replaces
// the geometric moves, so that huge pages can back it: a move would split them again.
char *appendRoom(QByteArray &body, qsizetype n)
{
    const qsizetype old = body.size();
    if (old + n > body.capacity() && old + n > LargeBody && body.capacity() < LargeReserve) {
        try {
            body.reserve(std::max(LargeReserve, 2 * (old + n)));
            adviseLargeBuffer(body.data(), body.capacity());
        } catch (const std::bad_alloc &) {
            // Left to the ordinary growth below.
        }
    }
    body.resize(old + n);
    return body.data() + old;
}

} // namespace

HttpClient::HttpClient(QObject *parent) : QObject(parent), m_cookies(new QNetworkCookieJar(this)) {}

HttpClient::~HttpClient() = default;

void HttpClient::setConnectTimeout(std::chrono::milliseconds timeout)
{
    m_connectTimeout = timeout;
}

void HttpClient::setReadTimeout(std::chrono::milliseconds timeout)
{
    m_readTimeout = timeout;
}

Result<QByteArray> HttpClient::get(const QString &url)
{
    const Result<HttpAddress> parsed = parseHttpAddress(url);
    if (!parsed)
        return parsed.error();
    const HttpAddress &address = parsed.value();
    const QUrl cookieUrl = cookieUrlOf(address);
    const QByteArray request = buildHttpGetRequest(address, cookieHeaderFor(cookieUrl));

    bool reused = false;
    if (m_socket.isOpen()) {
        if (m_host == address.host && m_port == address.port && m_socket.idleAndUsable())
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
        const Result<void> sent = m_socket.sendAll(request, m_readTimeout);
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
    storeCookies(answer, cookieUrl);
    const Result<HttpBodyFraming> framing = decideHttpBodyFraming(answer);
    if (!framing) {
        dropConnection();
        return framing.error();
    }

    const bool accepted =
        answer.statusCode >= 200 && answer.statusCode < 300 && !answer.hasHeader("Location");
    QByteArray body;
    const Result<void> read =
        readBody(framing.value(), accepted ? &body : nullptr, accepted ? m_readTimeout : DiscardTimeout);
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
    // Gives back what a generous reservation left unused; shrinking a block of this size moves nothing.
    if (body.capacity() - body.size() > LargeBody)
        body.squeeze();
    return body;
}

Result<void> HttpClient::openConnection(const HttpAddress &address)
{
    if (!isNumericHost(address.host))
        Q_EMIT status(HttpStatus::Resolving, QStringLiteral("Resolving hostname %1.").arg(address.host));
    const Result<QList<SocketEndpoint>> endpoints = resolveSocketEndpoints(address.host, address.port);
    if (!endpoints)
        return endpoints.error();

    const auto deadline = std::chrono::steady_clock::now() + m_connectTimeout;
    Error failure = socketError(ETIMEDOUT);
    for (const SocketEndpoint &endpoint : endpoints.value()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        Q_EMIT status(HttpStatus::Connecting, QStringLiteral("Connecting to %1.").arg(endpoint.text));
        const Result<void> connected = m_socket.connectTo(endpoint, left);
        if (connected) {
            m_host = address.host;
            m_port = address.port;
            Q_EMIT status(HttpStatus::Connected, QStringLiteral("Connected."));
            return {};
        }
        failure = connected.error();
    }
    return failure;
}

void HttpClient::dropConnection()
{
    if (!m_socket.isOpen())
        return;
    m_socket.close();
    Q_EMIT status(HttpStatus::Disconnected, QStringLiteral("Disconnected."));
}

Result<qsizetype> HttpClient::fillPending(std::chrono::milliseconds timeout)
{
    if (m_pendingPos > 0) {
        m_pending.remove(0, m_pendingPos);
        m_pendingPos = 0;
    }
    const qsizetype old = m_pending.size();
    m_pending.resize(old + 64 * 1024);
    const Result<qsizetype> got = m_socket.receive(m_pending.data() + old, 64 * 1024, timeout);
    m_pending.resize(old + (got ? got.value() : 0));
    return got;
}

Result<HttpResponseHead> HttpClient::readHead(bool &closedBeforeAnything)
{
    while (true) {
        const HttpHeadParse parse = parseHttpResponseHead(QByteArrayView(m_pending).sliced(m_pendingPos));
        if (parse.state == HttpParseState::Error)
            return Error{parse.error};
        if (parse.state == HttpParseState::Done) {
            m_pendingPos += parse.consumed;
            const int code = parse.head.statusCode;
            // Interim answers (100 Continue and the like) precede the real one.
            if (code >= 100 && code < 200 && code != 101)
                continue;
            return parse.head;
        }
        const bool nothingYet = m_pending.size() == m_pendingPos;
        const Result<qsizetype> got = fillPending(m_readTimeout);
        if (!got) {
            closedBeforeAnything =
                nothingYet && (m_socket.lastError() == ECONNRESET || m_socket.lastError() == EPIPE);
            return got.error();
        }
        if (got.value() == 0) {
            closedBeforeAnything = nothingYet;
            return closedGracefully();
        }
    }
}

Result<qsizetype> HttpClient::readBodyBytes(char *destination, qsizetype capacity,
                                            std::chrono::milliseconds timeout)
{
    const qsizetype buffered = m_pending.size() - m_pendingPos;
    if (buffered > 0) {
        const qsizetype n = std::min(buffered, capacity);
        std::memcpy(destination, m_pending.constData() + m_pendingPos, size_t(n));
        m_pendingPos += n;
        return n;
    }
    return m_socket.receive(destination, capacity, timeout);
}

Result<void> HttpClient::readBody(const HttpBodyFraming &framing, QByteArray *body,
                                  std::chrono::milliseconds timeout)
{
    switch (framing.kind) {
    case HttpBodyKind::None:
        return {};
    case HttpBodyKind::ContentLength:
        return readCounted(framing.length, body, true, timeout);
    case HttpBodyKind::UntilClose:
        return readUntilClose(body, timeout);
    case HttpBodyKind::Chunked:
        return readChunked(body, timeout);
    }
    return {};
}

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

Result<void> HttpClient::readCounted(qint64 count, QByteArray *body, bool reserve,
                                     std::chrono::milliseconds timeout)
{
    Q_EMIT workBegin(WorkMode::Read, count);
    if (body && reserve && count <= MaxReserve) {
        body->reserve(body->size() + count);
        adviseLargeBuffer(body->data() + body->size(), count);
    }
    if (!body && m_scratch.isEmpty())
        m_scratch.resize(ReceiveBlock);

    qint64 done = 0;
    qint64 reported = 0;
    while (done < count) {
        qsizetype want = qsizetype(std::min<qint64>(count - done, ReceiveBlock));
        const qsizetype old = body ? body->size() : 0;
        char *destination = m_scratch.data();
        if (body)
            destination = appendRoom(*body, want);
        const Result<qsizetype> got = readBodyBytes(destination, want, timeout);
        if (body)
            body->resize(old + (got ? got.value() : 0));
        if (!got || got.value() == 0) {
            Q_EMIT workEnd(WorkMode::Read);
            return got ? closedGracefully() : got.error();
        }
        done += got.value();
        reportProgress(reported, done);
    }
    Q_EMIT workEnd(WorkMode::Read);
    return {};
}

Result<void> HttpClient::readUntilClose(QByteArray *body, std::chrono::milliseconds timeout)
{
    Q_EMIT workBegin(WorkMode::Read, 0);
    if (!body && m_scratch.isEmpty())
        m_scratch.resize(ReceiveBlock);

    qint64 done = 0;
    qint64 reported = 0;
    while (true) {
        const qsizetype old = body ? body->size() : 0;
        char *destination = m_scratch.data();
        if (body)
            destination = appendRoom(*body, ReceiveBlock);
        const Result<qsizetype> got = readBodyBytes(destination, ReceiveBlock, timeout);
        if (body)
            body->resize(old + (got ? got.value() : 0));
        if (!got || got.value() == 0) {
            Q_EMIT workEnd(WorkMode::Read);
            if (!got)
                return got.error();
            return {};
        }
        done += got.value();
        reportProgress(reported, done);
    }
}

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

Result<void> HttpClient::readChunked(QByteArray *body, std::chrono::milliseconds timeout)
{
    Q_EMIT status(HttpStatus::ChunkedBody, QStringLiteral("Receiving a chunked body."));
    while (true) {
        HttpChunkSizeParse size;
        while (true) {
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
            while (true) {
                const Result<QByteArrayView> line = readLine(timeout);
                if (!line)
                    return line.error();
                if (line.value().isEmpty())
                    return {};
            }
        }
        if (Result<void> chunk = readCounted(size.size, body, false, timeout); !chunk)
            return chunk;
        const Result<QByteArrayView> end = readLine(timeout);
        if (!end)
            return end.error();
        if (!end.value().isEmpty())
            return Error{QStringLiteral("Malformed chunked body")};
    }
}

QByteArray HttpClient::cookieHeaderFor(const QUrl &url) const
{
    QByteArray header;
    for (const QNetworkCookie &cookie : m_cookies->cookiesForUrl(url)) {
        if (!header.isEmpty())
            header += "; ";
        header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return header;
}

void HttpClient::storeCookies(const HttpResponseHead &head, const QUrl &url)
{
    for (const QByteArray &value : head.headerValues("Set-Cookie"))
        m_cookies->setCookiesFromUrl(QNetworkCookie::parseCookies(value), url);
}

} // namespace Zovt::Platform
