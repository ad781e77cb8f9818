// SPDX-License-Identifier: GPL-3.0-or-later
// A real korvid-server process for the ping and discovery tests: started on a
// free UDP port of 127.0.0.1, waited for until it answers "HELLO", killed at
// the end. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/child_process.h"

// Runs the korvid-server binary as a child process and gives the tests small UDP helpers to talk
// to it over loopback. A test gets a port number from a short-lived socket, passes it to the
// process constructor, and then has to wait for the handshake, because spawning returns before the
// child has bound its port. The destructor stops and reaps the child, so it does not outlive the
// object.
extern char** environ;

namespace services_test {

inline sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A UDP socket bound to 127.0.0.1 on a free port.
struct UdpSocket {
    int fd = -1;
    uint16_t port = 0;
    UdpSocket() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = loopback(0);
        if(fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return;
        // Binding to port 0 lets the kernel choose, so the real number has to be read back. If the
        // bind failed, port stays 0.
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~UdpSocket() {
        if(fd >= 0)
            close(fd);
    }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    void send_to(uint16_t to_port, const std::string& bytes) const {
        sockaddr_in a = loopback(to_port);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // One datagram within `ms` milliseconds, with its sender's port.
    bool receive(std::string& bytes, uint16_t& from_port, int ms) const {
        pollfd p{fd, POLLIN, 0};
        if(poll(&p, 1, ms) <= 0)
            return false;
        char buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if(n < 0)
            return false;
        bytes.assign(buf, static_cast<size_t>(n));
        from_port = ntohs(from.sin_port);
        return true;
    }
};

// The temporary socket closes on return, which is what lets the child bind the same number. A
// result of 0 means the bind failed.
inline uint16_t free_udp_port() {
    UdpSocket s;
    return s.port;
}

class ServerProcess {
  public:
    ServerProcess(uint16_t port, const std::string& name) : game_port(port) {
        std::string binary = std::string(KORVID_RUNTIME_DIR) + "/korvid-server";
        std::vector<std::string> args = {binary,   "--port", std::to_string(port), "--bind", "127.0.0.1", "--seed", "5",
                                         "--name", name,     "--max-players",      "12"};
        std::vector<char*> argv;
        for(std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = test_spawn(binary.c_str(), argv.data(), environ, [] { return true; });
    }
    ~ServerProcess() {
        if(pid > 0) {
            kill(pid, SIGTERM);
            for(int i = 0; i < 500; i++) {
                if(waitpid(pid, nullptr, WNOHANG) == pid)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Sends "HELLO" until "HI" comes back or `seconds` pass.
    bool wait_ready(double seconds = 60) const {
        if(pid <= 0)
            return false;
        UdpSocket s;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while(std::chrono::steady_clock::now() < until) {
            // Sent again on each turn because a datagram that arrives before the child has bound
            // its port is lost. With no reply a turn takes 200 ms, so about five tries a second.
            s.send_to(game_port, "HELLO");
            std::string reply;
            uint16_t from = 0;
            if(s.receive(reply, from, 200) && reply == "HI")
                return true;
        }
        return false;
    }

    uint16_t game_port;
    pid_t pid = -1;
};

} // namespace services_test
