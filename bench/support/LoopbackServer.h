#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

inline bool sendAll(int fd, const char *data, size_t size)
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

// Reads until the next request's head is whole and takes it out of pending (the bytes read but
// not yet used). False once the peer has closed.
inline bool nextRequest(int fd, std::string &pending, std::string &head)
{
    char buffer[8192];
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        pending.append(buffer, size_t(got));
    }
    head = pending.substr(0, end + 4);
    pending.erase(0, end + 4);
    return true;
}

// Listens on a free loopback port, prints the port on stdout for the script that started it, and
// serves every connection on a thread of its own, for ever: answer(fd, request head) for each request
// until the peer closes or answer gives false. Returns only on failure.
template <typename Answer> int serveOnLoopback(const char *name, Answer answer)
{
    const auto serve = [answer](int fd) {
        std::string pending;
        std::string request;
        while (nextRequest(fd, pending, request) && answer(fd, request)) {
        }
        ::close(fd);
    };
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror(name);
        return 1;
    }
    std::printf("%u\n", unsigned(ntohs(address.sin_port)));
    std::fflush(stdout);
    while (true) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            std::thread(serve, fd).detach();
    }
}
