// Scans a folder as the rescan does, keeping every path and name as the window's lists would, and
// prints the number of channels found.
#include "function_module.h"

#include <QByteArrayList>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zovt_scan_bench <folder>\n");
        return 2;
    }
    QByteArrayList paths;
    QStringList names;
    ScanChannelFolder(QString::fromLocal8Bit(argv[1]), [&](const QByteArray &path, const QString &name) {
        paths.append(path);
        names.append(name);
    });
    std::printf("%lld\n", static_cast<long long>(names.size()));
    return 0;
}
