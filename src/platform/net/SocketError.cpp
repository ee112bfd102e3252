/*
 * Turns errno values and getaddrinfo() codes into numbered Error messages whose English text comes
 * from glibc's table or from the literals below. resolverError() hands EAI_SYSTEM over to
 * socketError(), since that code only says that errno holds the cause.
 */
#include "SocketError.h"

#include <cstring>

#include <netdb.h>

namespace Zovt::Platform {

namespace {

Error numbered(int number, const char *description)
{
    return Error{QStringLiteral("Socket Error # %1\n%2").arg(number).arg(QLatin1String(description))};
}

} // namespace

Error socketError(int errorNumber)
{
    // strerrordesc_np is glibc's untranslated table, so the text does not follow the user's locale.
    const char *description = strerrordesc_np(errorNumber);
    // strerrordesc_np() returns null for a number it does not know, and the message would then
    // have no description.
    return numbered(errorNumber, description ? description : "Unknown error");
}

Error resolverError(int gaiCode, int errorNumber)
{
    switch (gaiCode) {
    case EAI_SYSTEM:
        return socketError(errorNumber);
    case EAI_NONAME:
        return numbered(gaiCode, "Host not found");
    case EAI_NODATA:
        return numbered(gaiCode, "No address associated with hostname");
    case EAI_AGAIN:
        return numbered(gaiCode, "Temporary failure in name resolution");
    case EAI_FAIL:
        return numbered(gaiCode, "Non-recoverable failure in name resolution");
    case EAI_MEMORY:
        return numbered(gaiCode, "Memory allocation failure");
    case EAI_SERVICE:
        return numbered(gaiCode, "Service not supported");
    // Both codes share a text, but the number in the message still tells them apart.
    case EAI_FAMILY:
    case EAI_ADDRFAMILY:
        return numbered(gaiCode, "Address family not supported");
    default:
        return numbered(gaiCode, "Name resolution failed");
    }
}

} // namespace Zovt::Platform
