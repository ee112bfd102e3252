#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>

namespace Zovt::Test {

// A loopback HTTP server that plays a script, for tests.
//
// It listens on 127.0.0.1 on a free port from construction until destruction. For every request
// that arrives (on any connection: the bytes up to and including the blank line after the headers)
// it records the request and plays the next answer of the script, in order. When the script has run
// out it closes the connection instead of answering.
//
//     ScriptedServer server({ScriptedServer::reply("HTTP/1.1 200 OK", "hello")});
//     client.get(server.url("/file.zip"));
//     server.requests();        // the raw request bytes
//     server.connectionCount(); // connections accepted so far
//
// All members may be called from any thread. The destructor stops the server at once, cutting short
// any stall, and closes every connection.
class ScriptedServer
{
public:
    // A stall that lasts until the server is destroyed.
    static constexpr std::chrono::milliseconds Forever = std::chrono::hours(1);

    struct Answer
    {
        QByteArray bytes;                        // sent exactly as given
        bool closeAfter = false;                 // close the connection once the bytes are sent
        bool closeWithoutAnswer = false;         // close as soon as the request arrived; nothing is sent
        qsizetype pieceSize = 0;                 // > 0: send in pieces of this many bytes...
        std::chrono::milliseconds pieceDelay{0}; // ...with this pause between them...
        qsizetype piecesFrom = 0;                // ...after this many bytes, which go at once
        qsizetype stallAfter = -1;               // >= 0: after this many bytes, send nothing for stallFor
        std::chrono::milliseconds stallFor = Forever; // then go on with the rest
    };
    explicit ScriptedServer(QList<Answer> script = {});
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    // Appends to the script.
    void addAnswer(Answer answer);

    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by pathAndQuery.
    QString url(const QString &pathAndQuery = QStringLiteral("/")) const;
    // Every request received so far, in arrival order, byte for byte.
    QList<QByteArray> requests() const;
    int connectionCount() const;

    // A whole answer: statusLine, the headers, Content-Length of body, a blank line, body.
    // Each header is a complete "Name: value" line without its line end.
    static Answer reply(QByteArrayView statusLine, QByteArrayView body,
                        const QList<QByteArray> &headers = {});

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Zovt::Test
