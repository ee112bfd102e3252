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
        text += component.isValidUtf8() ? QString::fromUtf8(component) : decodeCodePage936(component);
        if (slash < bytes.size())
            text += u'/';
        from = slash + 1;
    }
    return text;
}

} // namespace Zovt::Platform
