// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmark helper: a free port on loopback for a server the benchmark starts.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A UDP port on 127.0.0.1 that nothing holds now (0 when none could be had).
inline int bench_free_port() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if(fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
       getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}
