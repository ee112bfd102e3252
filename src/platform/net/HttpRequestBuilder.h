#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Zovt::Platform {

// What a request needs to know about an "http://host[:port]/path?query" address.
struct HttpAddress
{
    QString host; // without IPv6 brackets, as getaddrinfo wants it
    quint16 port = 80;
    QByteArray target; // path and query exactly as written in the address; "/" when it has none
};

// Accepts "http://" (any case) or no scheme at all; user info and the fragment are dropped.
Result<HttpAddress> parseHttpAddress(const QString &url);

// The complete GET request head; cookieHeader is the Cookie value and is left out when empty.
QByteArray buildHttpGetRequest(const HttpAddress &address, QByteArrayView cookieHeader = {});

} // namespace Zovt::Platform
