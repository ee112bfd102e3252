// The display name of any file name: the derivation the scan uses equals the plain reading of the
// naming table, for the input read as UTF-8 text and as code page 936 bytes, and straight from the
// bytes as the folder gives them.
#include "PlainChannelName.h"
#include "function_module.h"
#include "platform/CodePage.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void print(const char *what, const QString &text)
{
    std::fprintf(stderr, "%s", what);
    for (QChar c : text)
        std::fprintf(stderr, " %04x", c.unicode());
    std::fprintf(stderr, "\n");
}

void expectSame(const QString &fast, const QString &plain, const char *what)
{
    if (fast != plain) {
        std::fprintf(stderr, "%s:\n", what);
        print("derivation", fast);
        print("table     ", plain);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Longer than any file name; the table's cost grows with the length, not its answers.
    if (size > 4096)
        return 0;
    const QByteArrayView bytes(data, qsizetype(size));

    const QString utf8 = QString::fromUtf8(bytes);
    expectSame(DeriveChannelName(utf8), Zovt::Test::plainChannelName(utf8), "as UTF-8");

    const QString codePage = Zovt::Platform::decodeCodePage936(bytes);
    expectSame(DeriveChannelName(codePage), Zovt::Test::plainChannelName(codePage), "as code page 936");

    const QString decoded = Zovt::Platform::decodeFileName(bytes);
    expectSame(DeriveChannelNameOfFile(bytes), Zovt::Test::plainChannelName(decoded), "as a file name");
    return 0;
}
