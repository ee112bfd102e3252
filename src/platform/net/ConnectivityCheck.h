#pragma once

#include "platform/WaitPump.h"

#include <QString>

#include <chrono>

namespace Zovt::Platform {

// A real TCP connection attempt to the address's host and port (default 80); true when it connects.
// Nothing is sent; the connection is closed at once. The time-out covers the lookup and the connect;
// a pump that gives the wait up makes it false.
bool checkConnection(const QString &url, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                     WaitPump *pump = nullptr);

} // namespace Zovt::Platform
