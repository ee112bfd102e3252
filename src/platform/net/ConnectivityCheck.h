#pragma once

#include <QString>

#include <chrono>

namespace Zovt::Platform {

// A real TCP connection attempt to the address's host and port (default 80); true when it connects.
// Nothing is sent; the connection is closed at once. The time-out covers the lookup and the connect.
bool checkConnection(const QString &url, std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace Zovt::Platform
