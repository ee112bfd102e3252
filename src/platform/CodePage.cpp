#include "CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace Zovt::Platform {

namespace {

constexpr const char *CodePageName = "GBK";

// Bytes below 0x40 are neither lead nor trail bytes, so the reading of the bytes after the last
// of them tells whether a lead byte stands alone at the end.
bool endsInLoneLeadByte(QByteArrayView bytes)
{
    qsizetype at = bytes.size();
    while (at > 0 && quint8(bytes[at - 1]) >= 0x40)
        --at;
    bool lead = false;
    for (; at < bytes.size(); ++at)
        lead = !lead && quint8(bytes[at]) >= 0x81 && quint8(bytes[at]) <= 0xfe;
    return lead;
}

} // namespace

QString decodeCodePage936(QByteArrayView bytes)
{
    QStringDecoder decoder(CodePageName);
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    // The decoder keeps a lead byte at the very end to itself, waiting for a trail byte.
    const QChar lost = endsInLoneLeadByte(bytes) ? QChar::ReplacementCharacter : QChar();
    // One call of the decoder handles less than 512 MiB, so a large text goes in pieces, each cut
    // after a byte below 0x30, which no multi-byte character holds.
    constexpr qsizetype Piece = 64 * 1024 * 1024;
    if (bytes.size() <= Piece) {
        QString text = decoder.decode(bytes);
        if (!lost.isNull())
            text += lost;
        return text;
    }
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        qsizetype end = std::min(at + Piece, bytes.size());
        if (end < bytes.size()) {
            qsizetype cut = end;
            while (cut > at && quint8(bytes[cut - 1]) >= 0x30)
                --cut;
            if (cut > at)
                end = cut;
        }
        text += decoder.decode(bytes.sliced(at, end - at));
        at = end;
    }
    if (!lost.isNull())
        text += lost;
    return text;
}

QByteArray encodeCodePage936(const QString &text)
{
    QStringEncoder encoder(CodePageName);
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

namespace {

QString decodeComponent(QByteArrayView component)
{
    if (component.isValidUtf8())
        return QString::fromUtf8(component);
    return decodeCodePage936(component);
}

} // namespace

QString decodeFileName(QByteArrayView bytes)
{
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    // No byte of a double-byte character is a slash, so the components can be taken apart first.
    QString text;
    for (qsizetype from = 0; from <= bytes.size();) {
        qsizetype slash = bytes.indexOf('/', from);
        if (slash < 0)
            slash = bytes.size();
        const QByteArrayView component = bytes.sliced(from, slash - from);
        text += decodeComponent(component);
        if (slash < bytes.size())
            text += u'/';
        from = slash + 1;
    }
    return text;
}

} // namespace Zovt::Platform
