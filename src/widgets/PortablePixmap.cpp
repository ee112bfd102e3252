#include "PortablePixmap.h"

namespace PortablePixmap {
namespace {

// As large as a picture of a window's design gets, and small enough that no product overflows.
constexpr qsizetype LargestSide = 16384;

// A decimal of one to five digits at bytes[at], and the place after it.
std::optional<qsizetype> numberAt(QByteArrayView bytes, qsizetype &at)
{
    const qsizetype start = at;
    qsizetype value = 0;
    while (at < bytes.size() && at - start < 5 && bytes[at] >= '0' && bytes[at] <= '9')
        value = value * 10 + (bytes[at++] - '0');
    if (at == start)
        return std::nullopt;
    return value;
}

bool skip(QByteArrayView bytes, qsizetype &at, char expected)
{
    if (at >= bytes.size() || bytes[at] != expected)
        return false;
    ++at;
    return true;
}

} // namespace

QByteArray bytesOf(const QImage &image)
{
    if (image.isNull())
        return {};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray bytes = QByteArray("P6\n") + QByteArray::number(rgb.width()) + ' ' +
                       QByteArray::number(rgb.height()) + "\n255\n";
    const qsizetype row = qsizetype(rgb.width()) * 3;
    for (int y = 0; y < rgb.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), row);
    return bytes;
}

std::optional<QImage> imageOf(QByteArrayView bytes)
{
    qsizetype at = 0;
    if (!skip(bytes, at, 'P') || !skip(bytes, at, '6') || !skip(bytes, at, '\n'))
        return std::nullopt;
    const auto width = numberAt(bytes, at);
    if (!width || !skip(bytes, at, ' '))
        return std::nullopt;
    const auto height = numberAt(bytes, at);
    if (!height || !skip(bytes, at, '\n'))
        return std::nullopt;
    const auto maximum = numberAt(bytes, at);
    if (maximum != 255 || !skip(bytes, at, '\n'))
        return std::nullopt;
    if (*width < 1 || *height < 1 || *width > LargestSide || *height > LargestSide)
        return std::nullopt;
    const qsizetype row = *width * 3;
    if (bytes.size() - at != row * *height)
        return std::nullopt;

    QImage image(int(*width), int(*height), QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    const auto *samples = reinterpret_cast<const uchar *>(bytes.data() + at);
    for (int y = 0; y < image.height(); ++y) {
        auto *pixel = reinterpret_cast<QRgb *>(image.scanLine(y));
        const uchar *sample = samples + y * row;
        for (int x = 0; x < image.width(); ++x, sample += 3)
            pixel[x] = qRgb(sample[0], sample[1], sample[2]);
    }
    return image;
}

} // namespace PortablePixmap
