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

} // namespace Zovt::Platform
