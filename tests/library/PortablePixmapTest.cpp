#include "widgets/PortablePixmap.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QResource>

namespace {

QImage sampleImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 37 + y) & 0xff, (y * 91 + x * 3) & 0xff, (x ^ y) & 0xff));
    return image;
}

} // namespace

TEST(PortablePixmapTest, PicturesComeBackPixelForPixel)
{
    for (const QSize size : {QSize(1, 1), QSize(3, 2), QSize(497, 73)}) {
        const QImage image = sampleImage(size.width(), size.height());
        const auto back = PortablePixmap::imageOf(PortablePixmap::bytesOf(image));
        ASSERT_TRUE(back) << size.width() << "x" << size.height();
        EXPECT_EQ(back->format(), QImage::Format_RGB32);
        EXPECT_EQ(*back, image) << size.width() << "x" << size.height();
    }
    EXPECT_TRUE(PortablePixmap::bytesOf(QImage()).isEmpty());
}

TEST(PortablePixmapTest, AnythingButTheExactFormIsRefused)
{
    const QByteArray twoByOne = QByteArray("P6\n2 1\n255\n") + QByteArray(6, '\x7f');
    ASSERT_TRUE(PortablePixmap::imageOf(twoByOne));
    for (const QByteArray &bytes :
         {QByteArray(), QByteArray("P6"), QByteArray("P5\n2 1\n255\n") + QByteArray(2, 'x'),
          QByteArray("P6 2 1 255\n") + QByteArray(6, 'x'), QByteArray("P6\n2  1\n255\n") + QByteArray(6, 'x'),
          QByteArray("P6\n0 1\n255\n"), QByteArray("P6\n2 0\n255\n"),
          QByteArray("P6\n2 1\n65535\n") + QByteArray(12, 'x'),
          QByteArray("P6\n2 1\n254\n") + QByteArray(6, 'x'), twoByOne.chopped(1), twoByOne + 'x',
          QByteArray("P6\n16385 1\n255\n") + QByteArray(16385 * 3, 'x'),
          QByteArray("P6\n000002 1\n255\n") + QByteArray(6, 'x'), QByteArray("P6\n-2 1\n255\n")})
        EXPECT_FALSE(PortablePixmap::imageOf(bytes)) << bytes.left(24).toStdString();
}

// The build's copy of the banner is what Qt's JPEG reader makes of the design's picture.
TEST(PortablePixmapTest, TheBannerIsTheDesignsJpegAsQtDecodesIt)
{
    QImageReader reader(QStringLiteral(ZOVT_BANNER_JPEG), "jpeg");
    const QImage decoded = reader.read();
    ASSERT_FALSE(decoded.isNull()) << reader.errorString().toStdString();
    const auto baked =
        PortablePixmap::imageOf(QResource(QStringLiteral(":/images/banner.ppm")).uncompressedData());
    ASSERT_TRUE(baked);
    EXPECT_EQ(*baked, decoded.convertToFormat(QImage::Format_RGB32));
}
