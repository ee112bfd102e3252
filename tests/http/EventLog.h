/*
 * Turns the signals of one HttpClient into a list of words that a test can compare in one step,
 * and holds the small builders for answers, bodies and word lists that go with it. The lambdas
 * connected in the constructor share one read state: begin opens it, work advances it and end
 * closes it. A signal out of turn adds a line to faults but is still logged in events, so a test
 * has to check both lists.
 */
#pragma once

#include "platform/net/HttpClient.h"

#include "ScriptedServer.h"

#include <QRandomGenerator>
#include <QStringList>

#include <initializer_list>

// Records an HttpClient's signals as short words ("Connected", "begin 5", "work 5", "end"). A run of
// work signals is kept as its last value; the rules for each step are checked as they come.
class EventLog
{
public:
    // The lambdas capture this, so the log must stay where it was built and the client must send
    // nothing once the log is gone.
    explicit EventLog(Zovt::Platform::HttpClient &client)
    {
        using namespace Zovt::Platform;
        QObject::connect(&client, &HttpClient::status, [this](HttpStatus kind, const QString &text) {
            // Indexed by the enumerator's value, so the order here must follow that of HttpStatus.
            static const char *const names[] = {"Resolving", "Connecting", "Connected", "ChunkedBody",
                                                "Disconnected"};
            events.append(QString::fromLatin1(names[int(kind)]));
            if (text.isEmpty())
                faults.append(QStringLiteral("status without text"));
        });
        QObject::connect(&client, &HttpClient::workBegin, [this](WorkMode mode, qint64 expected) {
            if (mode != WorkMode::Read || m_open)
                faults.append(QStringLiteral("unexpected begin"));
            m_open = true;
            m_expected = expected;
            m_last = 0;
            events.append(QStringLiteral("begin %1").arg(expected));
        });
        QObject::connect(&client, &HttpClient::work, [this](WorkMode mode, qint64 count) {
            // Counts must grow, by at most 32768 a step: 40000 after 32768 passes, 40000 straight
            // after 0 is a fault. An expected size of 0 stands for an unknown length, so only a
            // positive one caps the count.
            if (mode != WorkMode::Read || !m_open || count <= m_last || count - m_last > 32768 ||
                (m_expected > 0 && count > m_expected))
                faults.append(QStringLiteral("bad step %1 -> %2").arg(m_last).arg(count));
            m_last = count;
            const QString entry = QStringLiteral("work %1").arg(count);
            if (!events.isEmpty() && events.back().startsWith(u"work "))
                events.back() = entry;
            else
                events.append(entry);
        });
        QObject::connect(&client, &HttpClient::workEnd, [this](WorkMode mode) {
            if (mode != WorkMode::Read || !m_open)
                faults.append(QStringLiteral("unexpected end"));
            m_open = false;
            events.append(QStringLiteral("end"));
        });
    }

    // Leaves events empty for the next request, while faults keep adding up.
    QStringList take()
    {
        QStringList taken;
        taken.swap(events);
        return taken;
    }

    QStringList events;
    QStringList faults;

private:
    bool m_open = false;
    qint64 m_expected = 0;
    qint64 m_last = 0;
};

// Helpers both client test files use.
inline Zovt::Test::ScriptedServer::Answer raw(QByteArray bytes, bool closeAfter = false)
{
    Zovt::Test::ScriptedServer::Answer answer;
    answer.bytes = std::move(bytes);
    answer.closeAfter = closeAfter;
    return answer;
}

// The same bytes for the same size, so a failure repeats.
inline QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    for (char &c : bytes)
        c = char(generator.generate());
    return bytes;
}

inline QStringList events(std::initializer_list<const char *> names)
{
    QStringList list;
    for (const char *name : names)
        list.append(QString::fromLatin1(name));
    return list;
}
