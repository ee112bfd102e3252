// A loopback HTTP server for the download benchmark. "GET /<framing>/<bytes>" answers with that
// many bytes of a fixed pattern: framing "chunked" in 1 MiB chunks, "close" without a length until
// close, anything else with Content-Length. Prints its port, then serves until killed.
#include "../support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr size_t Block = 1 << 20;

bool sendBody(int fd, const std::vector<char> &block, unsigned long long size, bool chunked)
{
    for (unsigned long long pos = 0; pos < size; pos += Block) {
        const size_t n = size_t(std::min<unsigned long long>(Block, size - pos));
        if (chunked) {
            char line[32];
            const int len = std::snprintf(line, sizeof line, "%zx\r\n", n);
            if (!sendAll(fd, line, size_t(len)))
                return false;
        }
        if (!sendAll(fd, block.data(), n) || (chunked && !sendAll(fd, "\r\n", 2)))
            return false;
    }
    return !chunked || sendAll(fd, "0\r\n\r\n", 5);
}

// False once the connection is to end.
bool answer(int fd, const std::string &request, const std::vector<char> &block)
{
    const std::string_view line(request.data(), request.find("\r\n"));
    const bool chunked = line.find(" /chunked/") != std::string_view::npos;
    const bool untilClose = line.find(" /close/") != std::string_view::npos;
    const size_t slash = line.find('/', line.find(" /") + 2);
    const unsigned long long size =
        slash == std::string_view::npos ? 0 : std::strtoull(line.data() + slash + 1, nullptr, 10);

    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n\r\n";
    else if (untilClose)
        head += "Connection: close\r\n\r\n";
    else
        head += "Content-Length: " + std::to_string(size) + "\r\n\r\n";
    return sendAll(fd, head.data(), head.size()) && sendBody(fd, block, size, chunked) && !untilClose;
}

} // namespace

int main()
{
    std::vector<char> block(Block);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char((i * 2654435761u) >> 13);

    return serveOnLoopback("zovt-http-bench-server", [&block](int fd, const std::string &request) {
        return answer(fd, request, block);
    });
}
