#include "platform/net/CookieJar.h"

#include "platform/SealedCopy.h"
#include "platform/net/CookieStore.h"

#include <QResource>
#include <QString>
#include <QUrl>

#include <string>

#include <dlfcn.h>
#include <unistd.h>

// The resources sit in a static library: nothing would pull them into the program otherwise.
static void initCookieResources()
{
    Q_INIT_RESOURCE(cookies);
}

namespace Zovt::Platform {

namespace {

Error loadFailure()
{
    return Error{
        QStringLiteral("The cookie jar cannot be loaded: %1").arg(QString::fromLocal8Bit(dlerror()))};
}

Result<CookieStoreFactory> loadModule()
{
    initCookieResources();
    const QResource module(QStringLiteral(":/LIB/COOKIES"));
    if (!module.isValid() || module.compressionAlgorithm() != QResource::NoCompression)
        return Error{QStringLiteral("The cookie jar is missing from the program")};
    // Loaded from a sealed copy in memory: nothing on disk to find, replace or clean up.
    const Result<int> copy = sealedCopyOfBytes(
        "zovt-cookie-jar", QByteArrayView(reinterpret_cast<const char *>(module.data()), module.size()));
    if (!copy)
        return copy.error();
    const std::string path = "/proc/self/fd/" + std::to_string(copy.value());
    // Kept for the rest of the run: the jars it makes live as long.
    void *const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    close(copy.value());
    if (!handle)
        return loadFailure();
    const auto factory = reinterpret_cast<CookieStoreFactory>(dlsym(handle, CookieStoreEntryPoint));
    if (!factory)
        return loadFailure();
    return factory;
}

} // namespace

CookieJar::CookieJar() = default;

CookieJar::~CookieJar() = default;

QByteArray CookieJar::headerFor(const QUrl &url) const
{
    return m_store ? m_store->headerFor(url) : QByteArray();
}

Result<void> CookieJar::store(const QList<QByteArray> &setCookies, const QUrl &url)
{
    if (setCookies.isEmpty())
        return {};
    if (!m_store) {
        // Once for the process, whatever the number of jars.
        static const Result<CookieStoreFactory> factory = loadModule();
        if (!factory)
            return factory.error();
        m_store.reset(factory.value()());
    }
    for (const QByteArray &value : setCookies)
        m_store->store(value, url);
    return {};
}

} // namespace Zovt::Platform
