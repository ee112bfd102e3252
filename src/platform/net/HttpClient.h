#pragma once

#include "ByteChannel.h"
#include "CookieJar.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QUrl;

namespace Zovt::Platform {

struct HttpAddress;
struct HttpResponseHead;
struct HttpBodyFraming;
class HttpBodySink;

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
    // Talks through `channel` instead of a TCP socket.
    explicit HttpClient(std::unique_ptr<ByteChannel> channel, QObject *parent = nullptr);
    ~HttpClient() override;

    // Blocking GET on the calling thread; every signal is emitted from inside these calls.
    // Only a 2xx answer without Location succeeds; any other fails with its status line.
    Result<QByteArray> get(const QString &url);
    // The body goes straight to a temporary file beside filePath, which takes filePath's place only
    // once the whole body arrived (without waiting for the disk); on any failure filePath is left
    // as it was.
    // Gives the bytes written. Besides the errors of get(): Cannot create file "<full path>". <reason>
    // and Cannot write file "<full path>". <reason>
    Result<qint64> download(const QString &url, const QString &filePath);
    // The GET both of them make. The sink's first error ends the transfer and the connection with
    // that error: at open, before any body signal; at a write, after workEnd.
    Result<void> fetch(const QString &url, HttpBodySink &sink);

    void setConnectTimeout(std::chrono::milliseconds timeout); // default 30 s, name lookup included
    void setReadTimeout(std::chrono::milliseconds timeout);    // default 30 s
    // Run while the client waits on the network (name lookup, connect, send, every read); once it
    // gives up, the call in progress fails at its next wait or read and drops the connection.
    void setWaitPump(WaitPump *pump);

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
    Result<QByteArrayView> readBodyBytes(qsizetype capacity, std::chrono::milliseconds timeout);
    Result<void> readBody(const HttpBodyFraming &framing, std::chrono::milliseconds timeout);
    Result<void> readCounted(qint64 count, std::chrono::milliseconds timeout);
    Result<void> readUntilClose(std::chrono::milliseconds timeout);
    Result<void> readChunked(std::chrono::milliseconds timeout);
    Result<QByteArrayView> readLine(std::chrono::milliseconds timeout);
    Result<void> deliver(QByteArrayView bytes);
    void reportProgress(qint64 &reported, qint64 total);

    std::unique_ptr<ByteChannel> m_channel;
    QString m_host;
    quint16 m_port = 0;
    // Bytes received but not yet used; everything before m_pendingPos is used up.
    QByteArray m_pending;
    qsizetype m_pendingPos = 0;
    QByteArray m_receiveBuffer;
    // Where the body being read goes; null while it is discarded.
    HttpBodySink *m_sink = nullptr;
    CookieJar m_cookies;
    std::chrono::milliseconds m_connectTimeout{std::chrono::seconds(30)};
    std::chrono::milliseconds m_readTimeout{std::chrono::seconds(30)};
    WaitPump *m_pump = nullptr;
};

} // namespace Zovt::Platform
