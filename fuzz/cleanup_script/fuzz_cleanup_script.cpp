// The cleanup-script reader on any bytes: it never fails hard, and every command it reads stays
// inside the folder the script runs in: a mask that names no folder, and a folder that is relative,
// names no drive and never climbs out with "..".
#include "platform/files/CleanupScript.h"

#include <QByteArrayView>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char *what, const QString &text)
{
    std::fprintf(stderr, "%s: \"%s\"\n", what, text.toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace Zovt::Platform;
    const QList<DeleteCommand> commands = readCleanupScript(QByteArrayView(data, qsizetype(size)));
    for (const DeleteCommand &command : commands) {
        if (command.mask.isEmpty() || command.mask.contains(u'/') || command.mask.contains(u'\\') ||
            command.mask.contains(u':') || command.mask == u"." || command.mask == u"..")
            fail("mask", command.mask);
        if (command.folder.startsWith(u'/') || command.folder.contains(u'\\'))
            fail("folder not relative", command.folder);
        const QStringList components = command.folder.split(u'/');
        if (components.contains(u"..") || command.folder.contains(u':'))
            fail("folder leaves the script's folder", command.folder);
    }
    return 0;
}
