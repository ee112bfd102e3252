// Scans a folder as the rescan does and prints the number of channels found.
#include "function_module.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zovt_scan_bench <folder>\n");
        return 2;
    }
    qsizetype channels = 0;
    ScanChannelFolder(QString::fromLocal8Bit(argv[1]), [&](const QString &, const QString &) { ++channels; });
    std::printf("%lld\n", static_cast<long long>(channels));
    return 0;
}
