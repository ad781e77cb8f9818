// SPDX-License-Identifier: GPL-3.0-or-later
// A tiny HTTP server for the fetch tests: a thread with a listening socket on
// 127.0.0.1 that answers each path with canned response bytes (or holds the
// connection open without answering), and keeps every request it read.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace services_test {

struct Canned {
    std::string bytes;   // the whole response: status line, headers, body
    bool silent = false; // read the request, then never answer
};

// "HTTP/1.0 <status>" with a Content-Type line and the body.
inline Canned http_response(const std::string& body, const std::string& status = "200 OK") {
    return {"HTTP/1.0 " + status + "\r\nContent-Type: application/json\r\n\r\n" + body};
}

class HttpServer {
  public:
    HttpServer() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener, 16) == 0) {
            socklen_t len = sizeof a;
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
            bound_port = ntohs(a.sin_port);
            thread = std::thread([this] { run(); });
        }
    }
    ~HttpServer() {
        stop = true;
        if(thread.joinable())
            thread.join();
        for(int fd : held)
            close(fd);
        close(listener);
    }

    uint16_t port() const { return bound_port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(bound_port); }
    std::string url(const std::string& path) const { return base() + path; }

    void serve(const std::string& path, Canned c) {
        std::lock_guard l(mutex);
        canned[path] = std::move(c);
    }
    std::vector<std::string> requests() {
        std::lock_guard l(mutex);
        return seen;
    }

  private:
    void run() {
        while(!stop) {
            pollfd p{listener, POLLIN, 0};
            if(poll(&p, 1, 20) <= 0)
                continue;
            int fd = accept(listener, nullptr, nullptr);
            if(fd >= 0)
                answer(fd);
        }
    }

    // Reads the request head (bounded), then answers by its path.
    void answer(int fd) {
        std::string request;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while(request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 &&
              std::chrono::steady_clock::now() < until && !stop) {
            pollfd p{fd, POLLIN, 0};
            if(poll(&p, 1, 20) <= 0)
                continue;
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if(n <= 0)
                break;
            request.append(buf, static_cast<size_t>(n));
        }
        std::string path;
        size_t sp = request.find(' ');
        if(sp != std::string::npos)
            path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
        Canned c;
        {
            std::lock_guard l(mutex);
            seen.push_back(request);
            auto it = canned.find(path);
            c = it != canned.end() ? it->second : http_response("", "404 Not Found");
        }
        if(c.silent) {
            held.push_back(fd); // closed when the server ends
            return;
        }
        size_t sent = 0;
        while(sent < c.bytes.size()) {
            ssize_t n = send(fd, c.bytes.data() + sent, c.bytes.size() - sent, MSG_NOSIGNAL);
            if(n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        close(fd);
    }

    int listener = -1;
    uint16_t bound_port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex mutex;
    std::map<std::string, Canned> canned;
    std::vector<std::string> seen;
    std::vector<int> held;
};

// Polls a request as the frame loop would, with a bounded number of frames.
template <class Poll>
bool poll_until_done(Poll poll_once, double seconds = 10.0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while(std::chrono::steady_clock::now() < until) {
        if(poll_once())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

} // namespace services_test
