/*
 * Checks the GET request down to its bytes. A URL text goes through parseHttpAddress, and the
 * address it yields goes through buildHttpGetRequest, whose output is compared once as a whole and
 * then line by line for a table of URLs. Texts that cannot be used must fail in the first step,
 * before there is an address to build from.
 */
#include "platform/net/HttpRequestBuilder.h"

#include <gtest/gtest.h>

#include <QList>

using namespace Zovt::Platform;

namespace {

TEST(HttpRequestBuilder, BuildsTheWholeRequest)
{
    // The space and the %41 must come out as they went in: the target is neither encoded nor
    // decoded.
    const Result<HttpAddress> address =
        parseHttpAddress(QStringLiteral("http://www.zovt.example:8080/dl/a b.zip?x=1&y=%41"));
    ASSERT_TRUE(address.ok());
    EXPECT_EQ(buildHttpGetRequest(address.value(), "sid=1; lang=en"),
              QByteArray("GET /dl/a b.zip?x=1&y=%41 HTTP/1.1\r\n"
                         "Content-Type: text/html\r\n"
                         "Host: www.zovt.example:8080\r\n"
                         "Accept: text/html, */*\r\n"
                         "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                         "Cookie: sid=1; lang=en\r\n"
                         "\r\n"));
}

TEST(HttpRequestBuilder, TakesHostPortAndTargetFromTheAddress)
{
    struct Case
    {
        const char *url;
        const char *host;
        quint16 port;
        QByteArray requestLine;
        QByteArray hostLine;
    };
    // Port 80 stays out of the Host line whether or not the URL spells it, while 81 and 8080 are
    // written. User info and fragment are dropped, a query without a path gets a slash in front,
    // and an IPv6 host loses its brackets in `host` but has them again in the Host line.
    const Case cases[] = {
        {"http://schedule.example", "schedule.example", 80, "GET / HTTP/1.1", "Host: schedule.example"},
        {"http://schedule.example:80/x", "schedule.example", 80, "GET /x HTTP/1.1", "Host: schedule.example"},
        {"http://www.zovt.example/?qq=check", "www.zovt.example", 80, "GET /?qq=check HTTP/1.1",
         "Host: www.zovt.example"},
        {"http://h.example?q=1", "h.example", 80, "GET /?q=1 HTTP/1.1", "Host: h.example"},
        {"HTTP://user:pw@h.example:81/p#part", "h.example", 81, "GET /p HTTP/1.1", "Host: h.example:81"},
        {"h.example/p/", "h.example", 80, "GET /p/ HTTP/1.1", "Host: h.example"},
        {"http://[::1]:8080/x", "::1", 8080, "GET /x HTTP/1.1", "Host: [::1]:8080"},
        {"http://h.example/%7euser/\xc3\xa9", "h.example", 80, "GET /%7euser/\xc3\xa9 HTTP/1.1",
         "Host: h.example"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const Result<HttpAddress> address = parseHttpAddress(QString::fromUtf8(c.url));
        ASSERT_TRUE(address.ok());
        EXPECT_EQ(address.value().host, QString::fromUtf8(c.host));
        EXPECT_EQ(address.value().port, c.port);
        // Splitting at the line feed leaves the carriage return on the line, hence the added '\r'
        // below; index 1 is Content-Type, 2 is Host.
        const QList<QByteArray> lines = buildHttpGetRequest(address.value()).split('\n');
        EXPECT_EQ(lines[0], c.requestLine + '\r');
        EXPECT_EQ(lines[2], c.hostLine + '\r');
        EXPECT_FALSE(buildHttpGetRequest(address.value()).contains("Cookie"));
    }
}

TEST(HttpRequestBuilder, RejectsUnusableAddresses)
{
    // A port has to be digits alone and lie in 1 to 65535, so 0, 65536 and 8a fail.
    for (const char *url : {"ftp://h.example/", "https://h.example/", "http:///path", "http://h.example:0/",
                            "http://h.example:65536/", "http://h.example:8a/", "http://[::1/", ""}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(parseHttpAddress(QString::fromUtf8(url)).ok());
    }
}

} // namespace
