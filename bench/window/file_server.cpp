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

std::string headFor(const std::vector<char> &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n";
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

    const std::string head = headFor(body);
    return serveOnLoopback("zovt_window_file_server", [&head, &body](int fd, const std::string &) {
        return sendAll(fd, head.data(), head.size()) && sendAll(fd, body.data(), body.size());
    });
}
