#include "PictureIconEngine.h"

#include <QImageReader>
#include <QPixmap>

PictureIconEngine::PictureIconEngine(const QString &fileNamePattern, QList<int> sizes)
    : m_fileNamePattern(fileNamePattern), m_sizes(std::move(sizes))
{
}

QPixmap PictureIconEngine::read(const QString &fileName, const char *format)
{
    QImageReader reader(fileName, format);
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QIcon &PictureIconEngine::decoded()
{
    if (m_decoded.isNull())
        for (const int size : m_sizes)
            m_decoded.addPixmap(read(m_fileNamePattern.arg(size), "png"));
    return m_decoded;
}

void PictureIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    decoded().paint(painter, rect, Qt::AlignCenter, mode, state);
}

QPixmap PictureIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return decoded().pixmap(size, mode, state);
}

QSize PictureIconEngine::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return decoded().actualSize(size, mode, state);
}

QList<QSize> PictureIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    if (mode != QIcon::Normal || state != QIcon::Off)
        return decoded().availableSizes(mode, state);
    QList<QSize> sizes;
    for (const int size : m_sizes)
        sizes.append(QSize(size, size));
    return sizes;
}

QIconEngine *PictureIconEngine::clone() const
{
    return new PictureIconEngine(*this);
}
