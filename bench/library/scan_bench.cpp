// Scans a folder as the rescan does and prints the number of channels found. Like find printing
// to /dev/null, it makes every path and lets it go; the names are derived only for what the list shows.
#include "function_module.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zovt_scan_bench <folder>\n");
        return 2;
    }
    long long channels = 0;
    long long characters = 0;
    ScanChannelFolder(QString::fromLocal8Bit(argv[1]), [&](QByteArrayView path, QByteArrayView) {
        ++channels;
        characters += path.size();
    });
    std::printf("%lld\n", channels);
    std::fprintf(stderr, "%lld bytes\n", characters);
    return 0;
}
