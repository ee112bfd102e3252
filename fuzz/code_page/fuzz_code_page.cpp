// Code page 936 on arbitrary bytes: decoding and encoding never fail hard, and well-formed GBK that
// decodes without a replacement character encodes back to the very bytes it came from, as the
// schedule files and the scripts we write need.
#include "platform/CodePage.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Shapes the input into GBK's byte structure: ASCII alone, or a lead byte 81..FE and a trail byte
// 40..FE other than 7F.
QByteArray wellFormed(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t lead = data[i];
        if (lead < 0x80) {
            bytes.append(char(lead));
        } else if (i + 1 < size) {
            std::uint8_t trail = 0x40 + data[++i] % (0xFF - 0x40);
            if (trail == 0x7F)
                trail = 0x80;
            bytes.append(char(0x81 + lead % 0x7E));
            bytes.append(char(trail));
        }
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace Zovt::Platform;
    (void)encodeCodePage936(decodeCodePage936(QByteArrayView(data, qsizetype(size))));

    const QByteArray gbk = wellFormed(data, size);
    const QString text = decodeCodePage936(gbk);
    if (!text.contains(QChar::ReplacementCharacter) && encodeCodePage936(text) != gbk)
        std::abort();

    // The bytes read as UTF-16 text, unpaired surrogates and all.
    (void)encodeCodePage936(QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2)));
    return 0;
}
