#pragma once

#include <QByteArray>

class QUrl;

namespace Zovt::Platform {

// The cookie module's jar, as the program sees it: the cookies servers set, kept for the run.
class CookieStore
{
public:
    virtual ~CookieStore() = default;
    // The value of a request's Cookie header for url: the cookies kept for it, in the order they
    // came, or nothing.
    virtual QByteArray headerFor(const QUrl &url) const = 0;
    // Keeps the cookies of one Set-Cookie header's value, as received from url.
    virtual void store(const QByteArray &setCookie, const QUrl &url) = 0;
};

// The module's one entry point, looked up under CookieStoreEntryPoint.
using CookieStoreFactory = CookieStore *(*)();
inline constexpr char CookieStoreEntryPoint[] = "zovtNewCookieStore";

} // namespace Zovt::Platform
