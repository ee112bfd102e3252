// Fetches one address into a file with HttpClient::download, as the update button does. With
// --body-seconds it prints the seconds from the first workBegin to the last workEnd, the body phase
// the window benchmark times in the window.
#include "platform/net/HttpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool bodySeconds = argc == 4 && std::strcmp(argv[1], "--body-seconds") == 0;
    if (argc != 3 && !bodySeconds) {
        std::fprintf(stderr, "usage: zovt-http-fetch [--body-seconds] <url> <file>\n");
        return 2;
    }
    Zovt::Platform::HttpClient client;
    QElapsedTimer clock;
    double seconds = -1;
    QObject::connect(&client, &Zovt::Platform::HttpClient::workBegin, [&] {
        if (!clock.isValid())
            clock.start();
    });
    QObject::connect(&client, &Zovt::Platform::HttpClient::workEnd,
                     [&] { seconds = clock.nsecsElapsed() / 1e9; });
    const auto written =
        client.download(QString::fromLocal8Bit(argv[argc - 2]), QString::fromLocal8Bit(argv[argc - 1]));
    if (!written) {
        std::fprintf(stderr, "%s\n", qPrintable(written.error().message));
        return 1;
    }
    if (bodySeconds)
        std::printf("%.6f\n", seconds);
    return 0;
}
