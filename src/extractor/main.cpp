#include "Extractor.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 4 || std::strcmp(argv[1], "e") != 0) {
        std::fputs("usage: zovt-extract e <archive> <folder>\n", stderr);
        return 2;
    }
    const Zovt::Platform::Result<void> result = Zovt::Extractor::extractFlat(argv[2], argv[3]);
    if (!result) {
        std::fprintf(stderr, "zovt-extract: %s\n", result.error().message.toUtf8().constData());
        return 1;
    }
    return 0;
}
