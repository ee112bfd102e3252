#define _GNU_SOURCE /* strcasestr */
/* The limit for a download: receive into one 256 KiB buffer and write it out, nothing else. Speaks
 * just enough HTTP for the benchmark server: a GET, then a body framed by Content-Length, by chunks
 * or by the end of the connection. Usage: plain_fetch <port> <path> <file> */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#define BUFFER_SIZE (256 * 1024)

static char buffer[BUFFER_SIZE];

static int writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t done = write(fd, data, size);
        if (done <= 0)
            return 0;
        data += done;
        size -= (size_t)done;
    }
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: plain_fetch <port> <path> <file>\n");
        return 2;
    }
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons((unsigned short)atoi(argv[1]))};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sock < 0 || connect(sock, (struct sockaddr *)&address, sizeof address) != 0) {
        perror("connect");
        return 1;
    }
    char request[512];
    const int length =
        snprintf(request, sizeof request, "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", argv[2]);
    const int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || !writeAll(sock, request, (size_t)length)) {
        perror(argv[3]);
        return 1;
    }

    /* The head, then what came with it. */
    size_t have = 0;
    char *bodyStart = NULL;
    while (!bodyStart) {
        const ssize_t got = read(sock, buffer + have, BUFFER_SIZE - 1 - have);
        if (got <= 0)
            return 1;
        have += (size_t)got;
        buffer[have] = '\0';
        char *end = strstr(buffer, "\r\n\r\n");
        if (end)
            bodyStart = end + 4;
    }
    const char *lengthField = strcasestr(buffer, "\r\ncontent-length:");
    const int chunked = strcasestr(buffer, "\r\ntransfer-encoding: chunked") != NULL;
    unsigned long long left = lengthField ? strtoull(lengthField + 17, NULL, 10) : ~0ULL;
    size_t at = (size_t)(bodyStart - buffer);

    unsigned long long chunkLeft = 0;
    char line[32];
    size_t lineSize = 0;
    for (;;) {
        while (at < have && left > 0) {
            if (!chunked || chunkLeft > 0) {
                const unsigned long long room = chunked ? chunkLeft : left;
                size_t n = have - at;
                if (n > room)
                    n = (size_t)room;
                if (!writeAll(out, buffer + at, n))
                    return 1;
                at += n;
                if (chunked)
                    chunkLeft -= n;
                else
                    left -= n;
            } else {
                /* A size line; the CRLF after the data before it reads as an empty one. */
                const char c = buffer[at++];
                if (c != '\n') {
                    if (lineSize + 1 < sizeof line)
                        line[lineSize++] = c;
                    continue;
                }
                line[lineSize] = '\0';
                if (lineSize > 1) {
                    chunkLeft = strtoull(line, NULL, 16);
                    if (chunkLeft == 0)
                        left = 0;
                }
                lineSize = 0;
            }
        }
        if (left == 0)
            break;
        const ssize_t got = read(sock, buffer, BUFFER_SIZE);
        if (got < 0)
            return 1;
        if (got == 0)
            break;
        have = (size_t)got;
        at = 0;
    }
    return close(out) == 0 ? 0 : 1;
}
