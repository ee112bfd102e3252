// Qt Network's cookie jar, in a module of its own that the program loads with the first cookie.

#include "platform/net/CookieStore.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

namespace {

class NetworkCookieStore final : public Zovt::Platform::CookieStore
{
public:
    QByteArray headerFor(const QUrl &url) const override
    {
        QByteArray header;
        for (const QNetworkCookie &cookie : m_jar.cookiesForUrl(url)) {
            if (!header.isEmpty())
                header += "; ";
            header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
        }
        return header;
    }

    void store(const QByteArray &setCookie, const QUrl &url) override
    {
        m_jar.setCookiesFromUrl(QNetworkCookie::parseCookies(setCookie), url);
    }

private:
    QNetworkCookieJar m_jar;
};

} // namespace

extern "C" Q_DECL_EXPORT Zovt::Platform::CookieStore *zovtNewCookieStore()
{
    return new NetworkCookieStore;
}
