/* The anchors' one caller: a loopback TCP port listened on and its first caller taken, or the
   descriptor socket activation handed over. */
#ifndef ANCHOR_NET_H
#define ANCHOR_NET_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* "-" is descriptor 3 (socket activation); otherwise a port on 127.0.0.1. */
static int anchor_caller(const char* port) {
    if (strcmp(port, "-") == 0) return 3;
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)atoi(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 1)) {
        perror("listen");
        exit(2);
    }
    int caller = accept(listener, NULL, NULL);
    close(listener);
    if (caller < 0) exit(2);
    setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return caller;
}

static void anchor_send(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n <= 0) exit(1);
        bytes += n;
        length -= (size_t)n;
    }
}

#endif
