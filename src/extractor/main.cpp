#include "Extractor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// zovt-extract e <archive> <folder>: every file member of the ZIP goes straight into the folder,
// without its stored folders. Exit codes (see Extractor.h): 0 all extracted, 1 some members failed
// (the others were extracted; stderr names each failed member), 2 wrong usage, 3 archive refused as a
// whole (nothing written), 4 no room for its members (nothing written). Temporary files start with
// Zovt::Extractor::TempFilePrefix.
int main(int argc, char **argv)
{
    using namespace Zovt::Extractor;
    if (argc != 4 || std::strcmp(argv[1], "e") != 0) {
        std::fputs("usage: zovt-extract e <archive> <folder>\n", stderr);
        return ExitUsage;
    }
    removeTemporaryOnSignals();
    // libarchive turns each member's MS-DOS time into local time, and without TZ the C library looks
    // at /etc/localtime again on every turn.
    ::setenv("TZ", ":/etc/localtime", 0);
    const Zovt::Platform::Result<Outcome> outcome = extractFlat(argv[2], argv[3]);
    if (!outcome && outcome.error().isRefusal()) {
        const Zovt::Platform::Error &refusal = outcome.error();
        std::fprintf(stderr, "%s %llu %llu\n",
                     refusal.kind == Zovt::Platform::ErrorKind::NoRoomForFiles ? "files" : "bytes",
                     static_cast<unsigned long long>(refusal.needed),
                     static_cast<unsigned long long>(refusal.available));
        return ExitNoRoom;
    }
    if (!outcome) {
        std::fprintf(stderr, "Cannot extract %s: %s.\n", argv[2],
                     outcome.error().message.toUtf8().constData());
        return ExitRefused;
    }
    if (outcome.value().failed == 0)
        return ExitAllExtracted;
    const std::string report = failureReport(outcome.value(), argv[2]);
    std::fwrite(report.data(), 1, report.size(), stderr);
    return ExitSomeFailed;
}
