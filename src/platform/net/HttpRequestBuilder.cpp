/*
 * Cuts an address string into host, port and request target, and builds the bytes of a GET request
 * from those parts. parseHttpAddress works from left to right on views of the text, first scheme,
 * then authority, then target, and copies the pieces it keeps. buildHttpGetRequest relies on the
 * form it leaves them in: a host without brackets and a target that starts with '/'.
 */
#include "HttpRequestBuilder.h"

namespace Zovt::Platform {

namespace {

Error invalidAddress(const QString &url)
{
    return Error{QStringLiteral("Invalid address: %1").arg(url)};
}

} // namespace

Result<HttpAddress> parseHttpAddress(const QString &url)
{
    QStringView rest = QStringView(url).trimmed();
    const qsizetype schemeEnd = rest.indexOf(u"://");
    if (schemeEnd >= 0) {
        const QStringView scheme = rest.first(schemeEnd);
        if (scheme.compare(u"http", Qt::CaseInsensitive) != 0)
            return Error{QStringLiteral("Unsupported protocol: %1").arg(scheme)};
        rest = rest.sliced(schemeEnd + 3);
    }

    // The authority ends at the first '/', '?' or '#', so "host?q=1" splits into "host" and "?q=1"
    // even without a path.
    qsizetype authorityEnd = 0;
    while (authorityEnd < rest.size() && rest[authorityEnd] != u'/' && rest[authorityEnd] != u'?' &&
           rest[authorityEnd] != u'#')
        ++authorityEnd;
    QStringView authority = rest.first(authorityEnd);
    QStringView target = rest.sliced(authorityEnd);
    if (const qsizetype hash = target.indexOf(u'#'); hash >= 0)
        target = target.first(hash);
    // This must come before the port is split off, or the colon in "user:pw@host" would be taken
    // for the port's.
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.sliced(at + 1);

    HttpAddress address;
    QStringView portText;
    // The colons inside an IPv6 literal must not be read as a port separator: "[::1]:8080" has
    // close = 4 and gives host "::1" and port text "8080".
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return invalidAddress(url);
        address.host = authority.sliced(1, close - 1).toString();
        const QStringView after = authority.sliced(close + 1);
        if (!after.isEmpty() && !after.startsWith(u':'))
            return invalidAddress(url);
        portText = after.isEmpty() ? QStringView() : after.sliced(1);
    } else {
        const qsizetype colon = authority.indexOf(u':');
        address.host = (colon < 0 ? authority : authority.first(colon)).toString();
        portText = colon < 0 ? QStringView() : authority.sliced(colon + 1);
    }
    if (address.host.isEmpty())
        return invalidAddress(url);
    // "host:" with nothing after the colon keeps the default port.
    if (!portText.isEmpty()) {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        if (!ok || port == 0 || port > 65535 || !portText.front().isDigit())
            return invalidAddress(url);
        address.port = quint16(port);
    }

    address.target = target.toUtf8();
    if (address.target.isEmpty() || address.target.front() == '?')
        address.target.prepend('/');
    return address;
}

QByteArray buildHttpGetRequest(const HttpAddress &address, QByteArrayView cookieHeader)
{
    QByteArray host = address.host.toUtf8();
    // A colon can only come from a bracketed address, since other hosts were cut at their first
    // colon, so the brackets go back on.
    if (host.contains(':'))
        host = '[' + host + ']';
    if (address.port != 80)
        host += ':' + QByteArray::number(address.port);

    QByteArray request;
    request.reserve(192 + address.target.size() + host.size() + cookieHeader.size());
    request += "GET " + address.target + " HTTP/1.1\r\n";
    request += "Content-Type: text/html\r\n";
    request += "Host: " + host + "\r\n";
    request += "Accept: text/html, */*\r\n";
    request += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (!cookieHeader.isEmpty()) {
        request += "Cookie: ";
        request += cookieHeader;
        request += "\r\n";
    }
    request += "\r\n";
    return request;
}

} // namespace Zovt::Platform
