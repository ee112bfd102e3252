#pragma once

#include "Result.h"
#include "SocketConnection.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>

class QNetworkCookieJar;
class QUrl;

namespace Zovt::Platform {

struct HttpAddress;
struct HttpResponseHead;
struct HttpBodyFraming;

enum class HttpStatus
{
    Resolving,
    Connecting,
    Connected,
    ChunkedBody,
    Disconnected
};
enum class WorkMode
{
    Read,
    Write
};

// A blocking HTTP/1.1 GET client that keeps one connection alive between calls and remembers the
// cookies servers set. It never follows redirects and never decodes the body.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // Blocking GET on the calling thread; every signal is emitted from inside this call.
    // Only a 2xx answer without Location succeeds; any other fails with its status line.
    Result<QByteArray> get(const QString &url);
    void setConnectTimeout(std::chrono::milliseconds timeout); // default 30 s
    void setReadTimeout(std::chrono::milliseconds timeout);    // default 30 s

    // Signals, in order: status(Resolving) for a host name, status(Connecting), status(Connected), none
    // of them when the open connection is reused; for a body workBegin(Read, length or 0 until close),
    // work(Read, running total) in steps of at most 32 KiB, workEnd(Read), once per chunk after
    // status(ChunkedBody) for a chunked one; status(Disconnected) whenever the connection closes.
Q_SIGNALS:
    void status(Zovt::Platform::HttpStatus kind, const QString &text);
    void workBegin(Zovt::Platform::WorkMode mode, qint64 expected);
    void work(Zovt::Platform::WorkMode mode, qint64 count);
    void workEnd(Zovt::Platform::WorkMode mode);

private:
    Result<void> openConnection(const HttpAddress &address);
    void dropConnection();
    Result<HttpResponseHead> readHead(bool &closedBeforeAnything);
    Result<qsizetype> fillPending(std::chrono::milliseconds timeout);
    Result<qsizetype> readBodyBytes(char *destination, qsizetype capacity, std::chrono::milliseconds timeout);
    Result<void> readBody(const HttpBodyFraming &framing, QByteArray *body,
                          std::chrono::milliseconds timeout);
    Result<void> readCounted(qint64 count, QByteArray *body, bool reserve, std::chrono::milliseconds timeout);
    Result<void> readUntilClose(QByteArray *body, std::chrono::milliseconds timeout);
    Result<void> readChunked(QByteArray *body, std::chrono::milliseconds timeout);
    Result<QByteArrayView> readLine(std::chrono::milliseconds timeout);
    void reportProgress(qint64 &reported, qint64 total);
    QByteArray cookieHeaderFor(const QUrl &url) const;
    void storeCookies(const HttpResponseHead &head, const QUrl &url);

    SocketConnection m_socket;
    QString m_host;
    quint16 m_port = 0;
    // Bytes received but not yet used; everything before m_pendingPos is used up.
    QByteArray m_pending;
    qsizetype m_pendingPos = 0;
    QByteArray m_scratch;
    QNetworkCookieJar *m_cookies;
    std::chrono::milliseconds m_connectTimeout{std::chrono::seconds(30)};
    std::chrono::milliseconds m_readTimeout{std::chrono::seconds(30)};
};

} // namespace Zovt::Platform
