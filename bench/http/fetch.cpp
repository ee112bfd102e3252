// Fetches one address into memory with HttpClient, as the update button does, and reports its size.
#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zovt-http-fetch <url>\n");
        return 2;
    }
    Zovt::Platform::HttpClient client;
    const auto body = client.get(QString::fromLocal8Bit(argv[1]));
    if (!body) {
        std::fprintf(stderr, "%s\n", qPrintable(body.error().message));
        return 1;
    }
    std::printf("%lld bytes\n", static_cast<long long>(body.value().size()));
    return 0;
}
