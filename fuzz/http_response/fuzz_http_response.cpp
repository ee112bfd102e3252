// Plays the input as a server's answer to one GET, once in a single read and once split into reads
// whose sizes come from the input's first byte, and aborts when the two outcomes differ: the
// result or error text, the body's bytes, or the events (a run of progress events counts as its
// last value, since how often progress is reported follows the reads).
#include "platform/net/HttpClient.h"
#include "platform/net/ReplayChannel.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace Zovt::Platform;

namespace {

struct Outcome
{
    bool ok = false;
    QByteArray bodyOrError;
    QStringList events;
    QByteArray request;

    bool operator==(const Outcome &) const = default;
};

Outcome play(const QByteArray &answer, QList<qsizetype> readSizes)
{
    auto channel = std::make_unique<ReplayChannel>(answer, std::move(readSizes));
    const ReplayChannel *replayed = channel.get();
    HttpClient client(std::move(channel));
    Outcome outcome;
    QStringList &events = outcome.events;
    QObject::connect(&client, &HttpClient::status,
                     [&](HttpStatus kind, const QString &) { events.append(QString::number(int(kind))); });
    QObject::connect(&client, &HttpClient::workBegin, [&](WorkMode, qint64 expected) {
        events.append(QStringLiteral("begin %1").arg(expected));
    });
    QObject::connect(&client, &HttpClient::work, [&](WorkMode, qint64 count) {
        const QString entry = QStringLiteral("work %1").arg(count);
        if (!events.isEmpty() && events.back().startsWith(u"work "))
            events.back() = entry;
        else
            events.append(entry);
    });
    QObject::connect(&client, &HttpClient::workEnd, [&](WorkMode) { events.append(QStringLiteral("end")); });

    const Result<QByteArray> body = client.get(QStringLiteral("http://127.0.0.1/download/showtime.zip"));
    outcome.ok = body.ok();
    outcome.bodyOrError = body ? body.value() : body.error().message.toUtf8();
    // Bytes after a complete answer end the kept connection at once when they came in the same read
    // as its end; otherwise the next request would notice them first. Counted as the same here.
    if (replayed->isOpen() && replayed->remaining() > 0)
        events.append(QString::number(int(HttpStatus::Disconnected)));
    outcome.request = replayed->sent();
    return outcome;
}

void report(const char *what, const Outcome &outcome)
{
    std::fprintf(stderr, "%s: ok=%d result=%s\n  events=%s\n", what, int(outcome.ok),
                 outcome.bodyOrError.left(200).toHex().constData(),
                 qPrintable(outcome.events.join(QStringLiteral(", "))));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray answer(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    // Pieces of 1 to `largest` bytes from a generator the first byte seeds; high seeds give
    // large pieces, low ones down to single bytes.
    const unsigned seed = data[0];
    const qsizetype largest = seed >= 224 ? 4096 : 1 + seed % 32;
    QList<qsizetype> sizes;
    quint32 state = seed * 2654435761u + 1;
    for (qsizetype covered = 0; covered < answer.size();) {
        state = state * 1103515245u + 12345u;
        const qsizetype piece = 1 + qsizetype((state >> 8) % quint32(largest));
        sizes.append(piece);
        covered += piece;
    }

    const Outcome whole = play(answer, {});
    const Outcome split = play(answer, sizes);
    if (!(whole == split)) {
        report("whole", whole);
        report("split", split);
        std::abort();
    }
    return 0;
}
