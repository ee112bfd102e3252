#pragma once

#include "platform/Result.h"

namespace Zovt::Platform {

// "Socket Error # <errno>\n<English description>", the same text in every locale.
Error socketError(int errorNumber);

// The same form for a getaddrinfo() failure, numbered by its EAI_* code.
Error resolverError(int gaiCode, int errorNumber = 0);

} // namespace Zovt::Platform
