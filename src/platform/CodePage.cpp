#include "CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace Zovt::Platform {

namespace {
constexpr const char *CodePageName = "GBK";
}

QString decodeCodePage936(QByteArrayView bytes)
{
    QStringDecoder decoder(CodePageName);
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QByteArray encodeCodePage936(const QString &text)
{
    QStringEncoder encoder(CodePageName);
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

namespace {

// The decoder keeps a lead byte at the end for more input that never comes.
bool endsInLoneLeadByte(QByteArrayView bytes)
{
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x81 && byte <= 0xfe) {
            if (i + 1 == bytes.size())
                return true;
            i += 2;
        } else {
            ++i;
        }
    }
    return false;
}

QString decodeComponent(QByteArrayView component)
{
    if (component.isValidUtf8())
        return QString::fromUtf8(component);
    QString text = decodeCodePage936(component);
    if (endsInLoneLeadByte(component))
        text += QChar::ReplacementCharacter;
    return text;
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
