/*
 * Plays scripted HTTP answers on the loopback address, including delayed, split and missing ones.
 * An acceptor thread starts one worker per connection; a worker collects a request head, records
 * it and sends the next answer from a script that all connections share. The mutex guards the
 * script, the records and the counter, and is released before an answer is sent. The waits also
 * watch wakeFd, through which the destructor ends the threads.
 */
#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Zovt::Test {

// The threads use this object through a plain pointer or reference, so it must outlive them. The
// descriptors and the port are set before the acceptor starts and stay unchanged while threads
// run, so they are read without the lock.
struct ScriptedServer::State
{
    int listenFd = -1;
    int wakeFd = -1; // becomes readable, and stays so, when the server stops
    quint16 port = 0;

    mutable std::mutex mutex;
    QList<Answer> script;
    qsizetype next = 0;
    QList<QByteArray> requests;
    int connections = 0;
    std::vector<std::thread> workers;
    std::thread acceptor;

    // Waits until fd is ready for `events`; false when the server stops or the time runs out.
    bool waitFor(int fd, short events, std::chrono::milliseconds timeout) const
    {
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, events, 0}};
        int rc;
        do {
            rc = poll(fds, 2, toPollMs(timeout));
        } while (rc < 0 && errno == EINTR);
        // A stop wins even when fd is ready too. Errors on fd also count as ready and surface in
        // the call that follows.
        return rc > 0 && fds[0].revents == 0;
    }

    // Sleeps; false when the server stops meanwhile.
    bool pause(std::chrono::milliseconds duration) const
    {
        pollfd p{wakeFd, POLLIN, 0};
        int rc;
        do {
            rc = poll(&p, 1, toPollMs(duration));
        } while (rc < 0 && errno == EINTR);
        return rc == 0;
    }

    // poll takes an int and reads a negative one as no limit, so -5 ms becomes 0 and very long
    // waits become INT_MAX ms, about 24 days.
    static int toPollMs(std::chrono::milliseconds duration)
    {
        return int(std::clamp<std::chrono::milliseconds::rep>(duration.count(), 0, INT_MAX));
    }

    bool sendAll(int fd, QByteArrayView data) const
    {
        while (!data.isEmpty()) {
            // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. MSG_DONTWAIT
            // moves the waiting for buffer space into waitFor, where a stop is noticed.
            const ssize_t sent = ::send(fd, data.data(), size_t(data.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                data = data.sliced(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            if (!waitFor(fd, POLLOUT, Forever))
                return false;
        }
        return true;
    }

    // Returns false on a stop or a failed send. Example: 10 bytes with pieceSize 4, piecesFrom 6
    // and stallAfter 8 go out up to 6, then up to 8, where the stall replaces the piece delay,
    // then up to 10.
    bool play(int fd, const Answer &answer) const
    {
        const QByteArrayView bytes = answer.bytes;
        // A stall point beyond the answer moves to its end, and 0 stalls before the first byte.
        qsizetype stallAt = answer.stallAfter < 0 ? -1 : std::min(answer.stallAfter, bytes.size());
        qsizetype pos = 0;
        while (true) {
            if (pos == stallAt) {
                if (!pause(answer.stallFor))
                    return false;
                // Cleared so that the stall happens once; pos has not moved yet.
                stallAt = -1;
            }
            if (pos >= bytes.size())
                return true;
            qsizetype end = bytes.size();
            if (answer.pieceSize > 0)
                end = std::min(end, std::max(pos + answer.pieceSize, answer.piecesFrom));
            if (stallAt > pos)
                end = std::min(end, stallAt);
            if (!sendAll(fd, bytes.sliced(pos, end - pos)))
                return false;
            pos = end;
            if (answer.pieceSize > 0 && pos < bytes.size() && pos != stallAt && !pause(answer.pieceDelay))
                return false;
        }
    }

    // Owns fd and closes it on every way out. A blank line ends a request here, so this suits
    // requests without a body.
    void serve(int fd)
    {
        QByteArray buffer;
        while (true) {
            qsizetype end;
            // The buffer is searched before reading, because it may already hold the next request.
            while ((end = buffer.indexOf("\r\n\r\n")) < 0) {
                if (!waitFor(fd, POLLIN, Forever)) {
                    ::close(fd);
                    return;
                }
                char chunk[16384];
                const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
                if (got < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                if (got <= 0) {
                    ::close(fd);
                    return;
                }
                buffer.append(chunk, got);
            }
            std::optional<Answer> answer;
            {
                std::lock_guard lock(mutex);
                // The four extra bytes keep the blank line: for "GET / HTTP/1.1" end is 14 and 18
                // bytes are recorded. This happens even when no answer is left, in which case the
                // connection is closed.
                requests.append(buffer.left(end + 4));
                if (next < script.size())
                    answer = script[next++];
            }
            buffer.remove(0, end + 4);
            if (!answer || answer->closeWithoutAnswer || !play(fd, *answer) || answer->closeAfter) {
                ::close(fd);
                return;
            }
        }
    }

    void acceptLoop()
    {
        while (waitFor(listenFd, POLLIN, Forever)) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard lock(mutex);
            ++connections;
            workers.emplace_back([this, fd] { serve(fd); });
        }
    }
};

ScriptedServer::ScriptedServer(QList<Answer> script) : m_state(std::make_unique<State>())
{
    State &s = *m_state;
    s.script = std::move(script);
    s.wakeFd = ::eventfd(0, EFD_CLOEXEC);
    s.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, which lets the system choose a free one; getsockname then reads it
    // back into address.
    socklen_t length = sizeof address;
    if (s.wakeFd < 0 || s.listenFd < 0 ||
        ::bind(s.listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(s.listenFd, 64) != 0 ||
        ::getsockname(s.listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("ScriptedServer");
        std::abort();
    }
    s.port = ntohs(address.sin_port);
    // Started last, when all the fields it reads are set. The captured reference means the State
    // object itself, so it stays valid after the constructor returns.
    s.acceptor = std::thread([&s] { s.acceptLoop(); });
}

ScriptedServer::~ScriptedServer()
{
    State &s = *m_state;
    const quint64 one = 1;
    // Nobody reads the eventfd, so one write wakes all the threads. They must be joined before the
    // descriptors are closed.
    [[maybe_unused]] const ssize_t written = ::write(s.wakeFd, &one, sizeof one);
    s.acceptor.join();
    // The acceptor is gone, so the list of workers no longer changes.
    for (std::thread &worker : s.workers)
        worker.join();
    ::close(s.listenFd);
    ::close(s.wakeFd);
}

// Works while the server runs; the answer goes to the first request that finds the earlier ones
// used up.
void ScriptedServer::addAnswer(Answer answer)
{
    std::lock_guard lock(m_state->mutex);
    m_state->script.append(std::move(answer));
}

quint16 ScriptedServer::port() const
{
    return m_state->port;
}

QString ScriptedServer::url(const QString &pathAndQuery) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_state->port).arg(pathAndQuery);
}

// Hands out a copy made under the lock, since workers may be adding requests.
QList<QByteArray> ScriptedServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

int ScriptedServer::connectionCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->connections;
}

// Headers are given without line ends. Content-Length comes from the body, so a client can find
// the end of the answer while the connection stays open.
ScriptedServer::Answer ScriptedServer::reply(QByteArrayView statusLine, QByteArrayView body,
                                             const QList<QByteArray> &headers)
{
    Answer answer;
    answer.bytes = statusLine.toByteArray() + "\r\n";
    for (const QByteArray &header : headers)
        answer.bytes += header + "\r\n";
    answer.bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    answer.bytes += body;
    return answer;
}

} // namespace Zovt::Test
