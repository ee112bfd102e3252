#include "AccessibilityBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace Zovt::Test {

namespace {

using namespace std::chrono_literals;

constexpr int StartWaitMs = 10'000;
const QString Registry = QStringLiteral("org.a11y.atspi.Registry");
const QString RootPath = QStringLiteral("/org/a11y/atspi/accessible/root");

// Where Debian and other distributions keep the launcher.
QString launcherProgram()
{
    for (const char *place : {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher",
                              "/usr/lib/at-spi2/at-spi-bus-launcher"})
        if (QFileInfo(QString::fromLatin1(place)).isExecutable())
            return QString::fromLatin1(place);
    return {};
}

QList<AccessibleObject> objectsOf(const QVariant &value)
{
    QList<AccessibleObject> objects;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        objects.append({service, path.path()});
    }
    argument.endArray();
    return objects;
}

void endGroup(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    const pid_t group = pid_t(process.processId());
    ::kill(-group, SIGTERM);
    if (!process.waitForFinished(2000)) {
        ::kill(-group, SIGKILL);
        process.waitForFinished(2000);
    }
    // What the group started may still be going down.
    ::kill(-group, SIGKILL);
}

} // namespace

AccessibilityBus::AccessibilityBus()
{
    static int instances = 0;
    ++instances;
    m_sessionName = QStringLiteral("zovt-test-session-%1").arg(instances);
    m_a11yName = QStringLiteral("zovt-test-a11y-%1").arg(instances);
    if (!startSessionBus() || !startLauncher())
        return;

    QDBusConnection session = QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), m_sessionName);
    if (!session.isConnected()) {
        m_unavailable =
            QStringLiteral("cannot connect to the private session bus: ") + session.lastError().message();
        return;
    }
    QElapsedTimer waited;
    waited.start();
    while (!session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value()) {
        if (waited.elapsed() > StartWaitMs || m_launcher.state() == QProcess::NotRunning) {
            m_unavailable = QStringLiteral("the AT-SPI bus launcher did not come up: ") +
                            QString::fromLocal8Bit(m_launcher.readAllStandardError());
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    const QDBusMessage reply = session.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, StartWaitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        m_unavailable = QStringLiteral("no accessibility bus address: ") + reply.errorMessage();
        return;
    }
    QDBusConnection a11y = QDBusConnection::connectToBus(reply.arguments().first().toString(), m_a11yName);
    if (!a11y.isConnected()) {
        m_unavailable =
            QStringLiteral("cannot connect to the accessibility bus: ") + a11y.lastError().message();
        return;
    }
    m_a11y = a11y;
}

bool AccessibilityBus::startSessionBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_unavailable = QStringLiteral("no dbus-daemon");
        return false;
    }
    m_sessionBus.setProgram(daemon);
    m_sessionBus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    m_sessionBus.setChildProcessModifier([] { ::setsid(); });
    m_sessionBus.start();
    QByteArray address;
    QElapsedTimer waited;
    waited.start();
    while (!address.endsWith('\n') && waited.elapsed() < StartWaitMs &&
           m_sessionBus.waitForReadyRead(StartWaitMs))
        address += m_sessionBus.readAllStandardOutput();
    if (!address.endsWith('\n')) {
        m_unavailable = QStringLiteral("the session bus did not start: ") + m_sessionBus.errorString() +
                        u' ' + QString::fromLocal8Bit(m_sessionBus.readAllStandardError());
        return false;
    }
    m_hadBusAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    m_savedBusAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.trimmed());
    m_environmentSet = true;
    // A screen reader turns the desktop's accessibility on; Qt reads that at start or takes this.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    return true;
}

bool AccessibilityBus::startLauncher()
{
    const QString launcher = launcherProgram();
    if (launcher.isEmpty()) {
        m_unavailable = QStringLiteral("no at-spi-bus-launcher (at-spi2-core)");
        return false;
    }
    // Without a display it leaves no trace on the X server: it is found through the session bus alone.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!m_runtime.isValid()) {
        m_unavailable = QStringLiteral("no folder for the AT-SPI bus: ") + m_runtime.errorString();
        return false;
    }
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    m_launcher.setProcessEnvironment(environment);
    m_launcher.setProgram(launcher);
    m_launcher.setArguments({QStringLiteral("--launch-immediately")});
    m_launcher.setChildProcessModifier([] { ::setsid(); });
    m_launcher.start();
    if (!m_launcher.waitForStarted(StartWaitMs)) {
        m_unavailable = QStringLiteral("the AT-SPI bus launcher did not start: ") + m_launcher.errorString();
        return false;
    }
    return true;
}

AccessibilityBus::~AccessibilityBus()
{
    m_a11y.reset();
    QDBusConnection::disconnectFromBus(m_a11yName);
    QDBusConnection::disconnectFromBus(m_sessionName);
    endGroup(m_launcher);
    endGroup(m_sessionBus);
    if (!m_environmentSet)
        return;
    qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    if (m_hadBusAddress)
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_savedBusAddress);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

std::optional<AccessibleObject> AccessibilityBus::application(pid_t pid, std::chrono::milliseconds wait)
{
    if (!m_a11y)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    do {
        if (const auto children =
                call({Registry, RootPath}, QStringLiteral("Accessible"), QStringLiteral("GetChildren"));
            children && !children->values.isEmpty())
            for (const AccessibleObject &application : objectsOf(children->values.first()))
                if (m_a11y->interface()->servicePid(application.service).value() == uint(pid))
                    return application;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::optional<AccessibleObject> AccessibilityBus::find(const AccessibleObject &root, const QString &roleName,
                                                       const QString &name)
{
    const auto role = call(root, QStringLiteral("Accessible"), QStringLiteral("GetRoleName"));
    const QString rootRole = role && !role->values.isEmpty() ? role->values.first().toString() : QString();
    if (rootRole == roleName) {
        const auto rootName = name.isEmpty() ? std::nullopt : property(root, QStringLiteral("Name"));
        if (name.isEmpty() || (rootName && rootName->values.value(0).toString() == name))
            return root;
    }
    // As a screen reader does, a list is not walked item by item: there can be thousands.
    static const QStringList collections{QStringLiteral("list"), QStringLiteral("list box"),
                                         QStringLiteral("table"), QStringLiteral("tree table")};
    if (collections.contains(rootRole))
        return std::nullopt;
    const auto children = call(root, QStringLiteral("Accessible"), QStringLiteral("GetChildren"));
    if (!children || children->values.isEmpty())
        return std::nullopt;
    for (const AccessibleObject &child : objectsOf(children->values.first()))
        if (auto found = find(child, roleName, name))
            return found;
    return std::nullopt;
}

std::optional<TimedAnswer> AccessibilityBus::call(const AccessibleObject &object, const QString &interface,
                                                  const QString &method, const QVariantList &arguments,
                                                  std::chrono::milliseconds wait)
{
    if (!m_a11y)
        return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(
        object.service, object.path,
        interface.contains(u'.') ? interface : QStringLiteral("org.a11y.atspi.") + interface, method);
    message.setArguments(arguments);
    QElapsedTimer took;
    took.start();
    const QDBusMessage reply = m_a11y->call(message, QDBus::Block, int(wait.count()));
    const std::chrono::milliseconds elapsed(took.elapsed());
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return TimedAnswer{reply.arguments(), elapsed};
}

std::optional<TimedAnswer> AccessibilityBus::property(const AccessibleObject &object, const QString &name,
                                                      std::chrono::milliseconds wait)
{
    std::optional<TimedAnswer> answer =
        call(object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
             {QStringLiteral("org.a11y.atspi.Accessible"), name}, wait);
    if (answer && !answer->values.isEmpty())
        answer->values = {answer->values.first().value<QDBusVariant>().variant()};
    return answer;
}

std::optional<AccessibleObject> AccessibilityBus::child(const AccessibleObject &object, int index)
{
    const auto answer =
        call(object, QStringLiteral("Accessible"), QStringLiteral("GetChildAtIndex"), {index});
    if (!answer || answer->values.isEmpty())
        return std::nullopt;
    const QDBusArgument argument = answer->values.first().value<QDBusArgument>();
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    return AccessibleObject{service, path.path()};
}

std::optional<QRect> AccessibilityBus::extents(const AccessibleObject &object)
{
    constexpr uint ScreenCoordinates = 0;
    const auto answer =
        call(object, QStringLiteral("Component"), QStringLiteral("GetExtents"), {ScreenCoordinates});
    if (!answer || answer->values.isEmpty())
        return std::nullopt;
    const QDBusArgument argument = answer->values.first().value<QDBusArgument>();
    int x = 0, y = 0, width = 0, height = 0;
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    return QRect(x, y, width, height);
}

} // namespace Zovt::Test
