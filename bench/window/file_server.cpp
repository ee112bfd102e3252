// A loopback HTTP server for the window benchmarks: answers every GET with the bytes of one file,
// with Content-Length, keeping the connection open. Prints its port, then serves until killed.
#include "../support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

void serve(int fd, const std::vector<char> &body)
{
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n";
    std::string request;
    char buffer[8192];
    while (true) {
        size_t end;
        while ((end = request.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ::close(fd);
                return;
            }
            request.append(buffer, size_t(got));
        }
        request.erase(0, end + 4);
        if (!sendAll(fd, head.data(), head.size()) || !sendAll(fd, body.data(), body.size())) {
            ::close(fd);
            return;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zovt_window_file_server <file>\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    const std::vector<char> body{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

    return serveOnLoopback("zovt_window_file_server", [&body](int fd) { serve(fd, body); });
}
