#pragma once

#include "ByteChannel.h"

#include <QByteArray>
#include <QList>

namespace Zovt::Platform {

// A connection whose peer sends fixed bytes and then closes, handing them out in reads of the given
// sizes (the rest as it is asked for once they run out). Never waits; keeps what the client sent.
class ReplayChannel : public ByteChannel
{
public:
    explicit ReplayChannel(QByteArray answer, QList<qsizetype> readSizes = {});

    Result<void> connectTo(const SocketEndpoint &endpoint, std::chrono::milliseconds timeout) override;
    Result<void> sendAll(QByteArrayView data, std::chrono::milliseconds timeout) override;
    Result<qsizetype> receive(char *buffer, qsizetype capacity, std::chrono::milliseconds timeout) override;

    bool idleAndUsable() const override { return false; }
    bool isOpen() const override { return m_open; }
    void close() override { m_open = false; }
    int lastError() const override { return m_lastError; }

    const QByteArray &sent() const { return m_sent; }
    int readCount() const { return m_reads; }
    qsizetype remaining() const { return m_answer.size() - m_position; }

private:
    QByteArray m_answer;
    QList<qsizetype> m_readSizes;
    QByteArray m_sent;
    qsizetype m_position = 0;
    int m_reads = 0;
    int m_lastError = 0;
    bool m_open = false;
};

} // namespace Zovt::Platform
