// Fetches one address into a file with HttpClient::download, as the update button does.
#include "platform/net/HttpClient.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: zovt-http-fetch <url> <file>\n");
        return 2;
    }
    Zovt::Platform::HttpClient client;
    const auto written = client.download(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    if (!written) {
        std::fprintf(stderr, "%s\n", qPrintable(written.error().message));
        return 1;
    }
    return 0;
}
