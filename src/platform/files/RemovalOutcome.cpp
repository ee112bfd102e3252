#include "RemovalOutcome.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace Zovt::Platform {

namespace {

// A box lists a few; the rest is a count.
constexpr qsizetype ListedEntries = 5;

} // namespace

Error RemovalOutcome::report(const QByteArray &path, const QByteArray &pathAfter) const
{
    QStringList lines;
    for (const Left &entry : left.first(std::min(left.size(), ListedEntries))) {
        QByteArray where = entry.path;
        if (!path.isEmpty() && (where == path || where.startsWith(path + '/')))
            where = pathAfter + where.mid(path.size());
        lines.append(QStringLiteral("Cannot delete \"%1\". %2")
                         .arg(QDir::toNativeSeparators(QFile::decodeName(where)), entry.reason));
    }
    if (left.size() > ListedEntries)
        lines.append(QStringLiteral("%1 more entries could not be deleted").arg(left.size() - ListedEntries));
    // The report adds the last full stop, as to every message.
    return Error{lines.join(QStringLiteral(".\n"))};
}

} // namespace Zovt::Platform
