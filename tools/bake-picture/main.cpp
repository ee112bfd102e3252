// Decodes one of the design's pictures with Qt's own reader for its format and writes it as the
// portable pixmap the program shows, so the program shows exactly what that reader gives.
#include "widgets/PortablePixmap.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: zovt-bake-picture <format> <picture> <portable pixmap>\n");
        return EXIT_FAILURE;
    }
    QImageReader reader(arguments[2], arguments[1].toLatin1());
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "zovt-bake-picture: %s: %s\n", qPrintable(arguments[2]),
                     qPrintable(reader.errorString()));
        return EXIT_FAILURE;
    }
    if (image.hasAlphaChannel()) {
        std::fprintf(stderr, "zovt-bake-picture: %s: a picture with transparency\n",
                     qPrintable(arguments[2]));
        return EXIT_FAILURE;
    }
    QSaveFile out(arguments[3]);
    if (!out.open(QIODevice::WriteOnly) || out.write(PortablePixmap::bytesOf(image)) < 0 || !out.commit()) {
        std::fprintf(stderr, "zovt-bake-picture: %s: %s\n", qPrintable(arguments[3]),
                     qPrintable(out.errorString()));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
