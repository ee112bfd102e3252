/*
 * Plays a peer from memory: connectTo just marks the channel open, sendAll collects the bytes
 * sent, and receive copies from the stored answer. Closing and connecting again does not rewind,
 * so the position, the read count and the sent bytes carry on.
 */
#include "ReplayChannel.h"

#include "SocketError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Zovt::Platform {

ReplayChannel::ReplayChannel(QByteArray answer, QList<qsizetype> readSizes)
    : m_answer(std::move(answer)), m_readSizes(std::move(readSizes))
{
}

Result<void> ReplayChannel::connectTo(const SocketEndpoint &, std::chrono::milliseconds)
{
    m_open = true;
    return {};
}

Result<void> ReplayChannel::sendAll(QByteArrayView data, std::chrono::milliseconds)
{
    if (!m_open) {
        m_lastError = ENOTCONN;
        return socketError(ENOTCONN);
    }
    m_sent += data;
    return {};
}

Result<qsizetype> ReplayChannel::receive(char *buffer, qsizetype capacity, std::chrono::milliseconds)
{
    if (!m_open) {
        m_lastError = ENOTCONN;
        return socketError(ENOTCONN);
    }
    // Once the answer is used up this is 0, which stands for the peer having closed.
    qsizetype n = std::min(capacity, m_answer.size() - m_position);
    // A listed size below 1 is raised to 1, so it cannot look like the end: sizes 3 and 0 hand out
    // "hello" as "hel", "l", "o".
    if (m_reads < m_readSizes.size())
        n = std::min(n, std::max<qsizetype>(m_readSizes[m_reads], 1));
    ++m_reads;
    std::memcpy(buffer, m_answer.constData() + m_position, size_t(n));
    m_position += n;
    return n;
}

} // namespace Zovt::Platform
