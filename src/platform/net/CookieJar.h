#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QList>

#include <memory>

class QUrl;

namespace Zovt::Platform {

class CookieStore;

// The cookies servers set, kept in memory for the run and sent back where they belong. The jar is
// Qt Network's, in a module the program carries and loads with the first cookie, so that a start
// loads neither Qt Network nor the libraries it brings.
class CookieJar
{
public:
    CookieJar();
    ~CookieJar();
    CookieJar(const CookieJar &) = delete;
    CookieJar &operator=(const CookieJar &) = delete;

    // The value of a request's Cookie header for url; empty when nothing is kept for it.
    QByteArray headerFor(const QUrl &url) const;
    // Keeps the cookies of a response's Set-Cookie header values, received from url. Fails only
    // when the jar cannot be loaded.
    Result<void> store(const QList<QByteArray> &setCookies, const QUrl &url);

private:
    std::unique_ptr<CookieStore> m_store;
};

} // namespace Zovt::Platform
