// A loopback HTTP server for the download benchmark: answers every GET with the same in-memory body
// of the given size. "/chunked" sends it in 1 MiB chunks, "/close" without a length, until close;
// any other path with Content-Length. Prints its port, then serves until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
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
        const std::string_view line(request.data(), request.find("\r\n"));
        const bool chunked = line.find(" /chunked") != std::string_view::npos;
        const bool untilClose = line.find(" /close") != std::string_view::npos;
        request.erase(0, end + 4);

        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
        if (chunked)
            head += "Transfer-Encoding: chunked\r\n\r\n";
        else if (untilClose)
            head += "Connection: close\r\n\r\n";
        else
            head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        bool ok = sendAll(fd, head.data(), head.size());
        if (chunked) {
            const size_t step = 1 << 20;
            for (size_t pos = 0; ok && pos < body.size(); pos += step) {
                const size_t n = std::min(step, body.size() - pos);
                char size[32];
                const int len = std::snprintf(size, sizeof size, "%zx\r\n", n);
                ok = sendAll(fd, size, size_t(len)) && sendAll(fd, body.data() + pos, n) &&
                     sendAll(fd, "\r\n", 2);
            }
            ok = ok && sendAll(fd, "0\r\n\r\n", 5);
        } else {
            ok = ok && sendAll(fd, body.data(), body.size());
        }
        if (!ok || untilClose) {
            ::close(fd);
            return;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zovt-http-bench-server <body-bytes>\n");
        return 2;
    }
    std::vector<char> body(std::strtoull(argv[1], nullptr, 10));
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char((i * 2654435761u) >> 13);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("zovt-http-bench-server");
        return 1;
    }
    std::printf("%u\n", unsigned(ntohs(address.sin_port)));
    std::fflush(stdout);
    while (true) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            std::thread(serve, fd, std::cref(body)).detach();
    }
}
