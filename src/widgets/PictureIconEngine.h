#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QList>
#include <QString>

// An icon of pictures in several sizes, decoded from their files when the icon is first drawn, not
// when it is made: the program's icon is wanted only once a window of its own shows it.
class PictureIconEngine : public QIconEngine
{
public:
    // Pictures whose files hold square images of the given sizes, in PNG.
    PictureIconEngine(const QString &fileNamePattern, QList<int> sizes);

    // A picture read by the one reader its format names: a reader left to detect the format loads
    // every image plugin first.
    static QPixmap read(const QString &fileName, const char *format);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;

private:
    QIcon &decoded();

    QString m_fileNamePattern;
    QList<int> m_sizes;
    QIcon m_decoded;
};
