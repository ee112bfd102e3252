// Plays the input as a server's answer to one GET, once in a single read, once split into reads
// whose sizes come from the input's first byte and once a byte at a time, and aborts when the
// outcomes differ: the result or error text, the body's bytes, or the events (a run of progress
// events counts as its last value, since how often progress is reported follows the reads).
//
// Then the framing is checked against an independent parser, libhttp_parser: where both take the
// answer as a whole, they must agree on its final status, on where the answer ends (read a byte at
// a time, the client reads nothing past it) and, for an accepted answer, on the body's bytes.
// Deliberate differences, not compared:
// - an answer with a bare LF anywhere: the client takes one as a line end everywhere, libhttp_parser
//   only in some places (not after a chunk extension, where it reads on to the next CR);
// - an answer either parser refuses or finds incomplete: each has its own rules on what a head may
//   hold (the client takes bare CR LF-less lines, obsolete line folding, any byte but NUL and a lone
//   CR in a value; it bounds lines, heads and chunk sizes, and takes only HTTP/1.0 and 1.1; it lets
//   Transfer-Encoding override Content-Length where libhttp_parser refuses the pair);
// - 101 Switching Protocols, after which libhttp_parser stops parsing HTTP;
// - a Transfer-Encoding whose list holds an empty element (",chunked"): RFC 9110 (5.6.1) has a
//   recipient ignore it, as the client does, where libhttp_parser does not take the coding for
//   chunked and reads the body until the connection closes;
// - where a 204 or 304 ends: after one with a Transfer-Encoding other than chunked libhttp_parser
//   reads a body until the connection closes, where RFC 7230 (3.3.3) gives them none; the client
//   must then give an empty body;
// - the body of an answer the client does not accept (not 2xx, or with Location), which it reads
//   only to keep the connection and does not hand over; nor where it ends, since a client that
//   turned the answer down may stop early.
#include "platform/net/HttpClient.h"
#include "platform/net/ReplayChannel.h"

#include <http_parser.h>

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
    qsizetype taken = 0; // bytes of the answer read; not compared, reads differ

    bool operator==(const Outcome &other) const
    {
        return ok == other.ok && bodyOrError == other.bodyOrError && events == other.events &&
               request == other.request;
    }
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
    outcome.taken = answer.size() - replayed->remaining();
    return outcome;
}

// What libhttp_parser makes of the same bytes.
struct Reference
{
    bool complete = false; // a final answer ended, without an error
    int status = 0;
    bool location = false;
    QByteArray body;
    qsizetype end = 0; // bytes the answer took, interim answers included

    QByteArray field;
    bool inValue = false;
    bool headDone = false; // what follows are trailers, which say nothing of the answer's status
};

Reference &referenceOf(http_parser *parser)
{
    return *static_cast<Reference *>(parser->data);
}

Reference reference(const QByteArray &answer)
{
    http_parser_settings settings;
    http_parser_settings_init(&settings);
    settings.on_header_field = [](http_parser *parser, const char *at, size_t length) {
        Reference &r = referenceOf(parser);
        if (r.inValue)
            r.field.clear();
        r.inValue = false;
        r.field.append(at, qsizetype(length));
        return 0;
    };
    settings.on_header_value = [](http_parser *parser, const char *, size_t) {
        Reference &r = referenceOf(parser);
        r.inValue = true;
        if (!r.headDone && r.field.compare("Location", Qt::CaseInsensitive) == 0)
            r.location = true;
        return 0;
    };
    settings.on_headers_complete = [](http_parser *parser) {
        referenceOf(parser).status = int(parser->status_code);
        referenceOf(parser).headDone = true;
        return 0;
    };
    settings.on_body = [](http_parser *parser, const char *at, size_t length) {
        referenceOf(parser).body.append(at, qsizetype(length));
        return 0;
    };
    settings.on_message_complete = [](http_parser *parser) {
        Reference &r = referenceOf(parser);
        if (r.status >= 100 && r.status < 200 && r.status != 101) {
            // An interim answer: the final one follows.
            r = Reference{};
            return 0;
        }
        r.complete = true;
        http_parser_pause(parser, 1);
        return 0;
    };

    Reference result;
    http_parser parser;
    http_parser_init(&parser, HTTP_RESPONSE);
    parser.data = &result;
    const size_t parsed = http_parser_execute(&parser, &settings, answer.constData(), size_t(answer.size()));
    if (result.complete && HTTP_PARSER_ERRNO(&parser) == HPE_PAUSED) {
        result.end = qsizetype(parsed);
        return result;
    }
    if (HTTP_PARSER_ERRNO(&parser) != HPE_OK || parsed != size_t(answer.size()))
        return Reference{};
    // The end of the input ends a body that runs until the connection closes.
    http_parser_execute(&parser, &settings, nullptr, 0);
    if (!result.complete ||
        (HTTP_PARSER_ERRNO(&parser) != HPE_OK && HTTP_PARSER_ERRNO(&parser) != HPE_PAUSED))
        return Reference{};
    result.end = answer.size();
    return result;
}

// Whether a Transfer-Encoding field of the head lists an empty element.
bool emptyTransferCoding(const QByteArray &answer)
{
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    for (const QByteArray &line : answer.left(headEnd < 0 ? answer.size() : headEnd).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "transfer-encoding")
            continue;
        for (const QByteArray &element : line.mid(colon + 1).split(','))
            if (element.trimmed().isEmpty())
                return true;
    }
    return false;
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
    const Outcome bytewise = play(answer, QList<qsizetype>(answer.size(), 1));
    if (!(whole == split) || !(whole == bytewise)) {
        report("whole", whole);
        report(whole == split ? "a byte at a time" : "split", whole == split ? bytewise : split);
        std::abort();
    }

    for (qsizetype lf = answer.indexOf('\n'); lf >= 0; lf = answer.indexOf('\n', lf + 1)) {
        if (lf == 0 || answer[lf - 1] != '\r')
            return 0;
    }
    const Reference ref = reference(answer);
    if (!ref.complete || ref.status == 101 || emptyTransferCoding(answer))
        return 0;
    const bool accepted = ref.status >= 200 && ref.status < 300 && !ref.location;
    const auto differ = [&](const char *what) {
        report("client", bytewise);
        std::fprintf(stderr, "libhttp_parser: status=%d location=%d end=%lld body=%s\nclient took %lld\n",
                     ref.status, int(ref.location), qlonglong(ref.end),
                     ref.body.left(200).toHex().constData(), qlonglong(bytewise.taken));
        std::fprintf(stderr, "differs from libhttp_parser: %s\n", what);
        std::abort();
    };
    if (bytewise.ok) {
        if (!accepted)
            differ("the client accepted an answer it must turn down");
        if (ref.status == 204 || ref.status == 304) {
            if (!bytewise.bodyOrError.isEmpty())
                differ("a body where there is none");
            return 0;
        }
        if (bytewise.bodyOrError != ref.body)
            differ("the body");
        if (bytewise.taken != ref.end)
            differ("where the answer ends");
        return 0;
    }
    // Turned down for its status, the client gives the status line as its error.
    const QByteArray &error = bytewise.bodyOrError;
    const bool statusLine = error.startsWith("HTTP/1.") && error.size() >= 12 && error[8] == ' ';
    if (!statusLine)
        return 0; // refused by the client's own rules
    if (accepted)
        differ("the client turned down an answer it must accept");
    if (error.mid(9, 3).toInt() != ref.status)
        differ("the status");
    return 0;
}
