#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>

namespace Zovt::Test {

// An object on the accessibility bus, as a screen reader addresses it.
struct AccessibleObject
{
    QString service;
    QString path;
};

// What an object answered to a call, and how long the answer took.
struct TimedAnswer
{
    QVariantList values;
    std::chrono::milliseconds took;
};

// A desktop session's accessibility bus of its own, as a screen reader finds it: a private session
// bus with the AT-SPI bus launcher on it, and this process a client of the accessibility bus.
// While it lives, programs started from this process join it (their environment names the private
// session bus and asks Qt for its accessibility bridge); the caller's own display is left alone.
class AccessibilityBus
{
public:
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus &) = delete;
    AccessibilityBus &operator=(const AccessibilityBus &) = delete;

    // Why the bus is not there; empty once it is.
    const QString &unavailable() const { return m_unavailable; }

    // The application root that the registry lists for the process, once it is listed.
    std::optional<AccessibleObject> application(pid_t pid, std::chrono::milliseconds wait);
    // The first object below `root`, depth first, whose role has this AT-SPI name ("status bar")
    // and, if one is given, that is named so; lists are not searched.
    std::optional<AccessibleObject> find(const AccessibleObject &root, const QString &roleName,
                                         const QString &name = {});

    // A method call on the object's interface (short names: "Accessible", "Text", "Action"), or
    // nothing when no answer came within `wait` or the answer was an error.
    std::optional<TimedAnswer> call(const AccessibleObject &object, const QString &interface,
                                    const QString &method, const QVariantList &arguments = {},
                                    std::chrono::milliseconds wait = std::chrono::seconds(5));
    // A property of org.a11y.atspi.Accessible, such as "Name".
    std::optional<TimedAnswer> property(const AccessibleObject &object, const QString &name,
                                        std::chrono::milliseconds wait = std::chrono::seconds(5));
    // The object's child at the index.
    std::optional<AccessibleObject> child(const AccessibleObject &object, int index);
    // Where the object is on the screen.
    std::optional<QRect> extents(const AccessibleObject &object);

private:
    bool startSessionBus();
    bool startLauncher();

    QString m_unavailable;
    QProcess m_sessionBus;
    QProcess m_launcher;
    // The launcher puts its bus's socket here; one shared with another test's launcher is taken over.
    QTemporaryDir m_runtime;
    QString m_sessionName;
    QString m_a11yName;
    std::optional<QDBusConnection> m_a11y;
    QByteArray m_savedBusAddress;
    bool m_hadBusAddress = false;
    bool m_environmentSet = false;
};

} // namespace Zovt::Test
