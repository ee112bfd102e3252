#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sched.h>
#include <sys/mount.h>

namespace Zovt::Test {

// Mounts for a test. The test first takes a mount namespace of its own, so that nothing it mounts
// outlives its process or is seen by the rest of the machine; each call says empty when it
// worked, else the system's reason.
class TestMounts
{
public:
    static QString ownNamespace()
    {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return reason();
        return {};
    }

    // from bound onto the folder at: the same file system seen a second time, through another mount.
    static QString bind(const QByteArray &from, const QByteArray &at)
    {
        return mount(from.constData(), at.constData(), nullptr, MS_BIND, nullptr) == 0 ? QString() : reason();
    }
    // A small file system of its own, on another device.
    static QString tmpfs(const QByteArray &at)
    {
        return mount("tmpfs", at.constData(), "tmpfs", 0, "size=4m") == 0 ? QString() : reason();
    }

    // Every mount below folder, wherever a test's code moved it meanwhile, innermost first; before
    // the folder is removed, which would otherwise reach into them.
    static void unmountBelow(const QByteArray &folder)
    {
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (!table.open(QIODevice::ReadOnly))
            return;
        QByteArrayList points;
        for (const QByteArray &line : table.readAll().split('\n')) {
            const QByteArrayList fields = line.split(' ');
            if (fields.size() > 4 && fields[4].startsWith(folder + '/'))
                points.append(fields[4]);
        }
        std::sort(points.begin(), points.end(),
                  [](const QByteArray &a, const QByteArray &b) { return a.size() > b.size(); });
        for (const QByteArray &point : points)
            umount2(point.constData(), MNT_DETACH);
    }

private:
    static QString reason() { return QString::fromLocal8Bit(std::strerror(errno)); }
};

} // namespace Zovt::Test
