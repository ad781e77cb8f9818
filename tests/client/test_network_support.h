// Test support for connection tests: child processes (korvid-server, korvid)
// with their output in a file, free UDP ports on 127.0.0.1, bounded waits.
#pragma once

#include "base/file.h"
#include "world/mapstore.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace nettest {

inline std::string runtime_path(const std::string& name) {
    return std::string(KORVID_RUNTIME_DIR) + "/" + name;
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls `done` every 20 ms until it holds or `seconds` pass.
template <class Pred>
bool wait_until(Pred done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while(std::chrono::steady_clock::now() < end) {
        if(done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// A UDP port on 127.0.0.1 that was free a moment ago.
inline uint16_t free_udp_port() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// Sends "HELLO" to the port and waits up to 200 ms for "HI".
inline bool answers_hello(uint16_t port) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    timeval tv{0, 200000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    sendto(s, "HELLO", 5, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    char buf[16] = {};
    ssize_t n = recv(s, buf, sizeof buf, 0);
    close(s);
    return n == 2 && std::memcmp(buf, "HI", 2) == 0;
}

// A child process with stdout and stderr in `log_path`; stopped with SIGINT
// (then SIGKILL after a bounded wait) when the record goes away.
struct Child {
    pid_t pid = -1;
    std::string log_path;
    int status = -1;

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    bool start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& log,
               const std::vector<std::string>& extra_env = {}) {
        log_path = log;
        std::vector<char*> args;
        for(const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Inherited variables, less those that extra_env sets (getenv takes the
        // first match, so an inherited DISPLAY would otherwise win).
        auto overridden = [&](const char* entry) {
            for(const std::string& e : extra_env) {
                size_t eq = e.find('=');
                if(eq != std::string::npos && std::strncmp(entry, e.c_str(), eq + 1) == 0)
                    return true;
            }
            return false;
        };
        std::vector<std::string> env_text;
        for(char** e = environ; *e; e++)
            if(!overridden(*e))
                env_text.emplace_back(*e);
        for(const std::string& e : extra_env)
            env_text.push_back(e);
        std::vector<char*> env;
        for(std::string& e : env_text)
            env.push_back(e.data());
        env.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        int r = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&fa);
        if(r != 0)
            pid = -1;
        return r == 0;
    }

    bool running() {
        if(pid <= 0)
            return false;
        int st;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if(r == pid) {
            status = st;
            pid = -1;
            return false;
        }
        return true;
    }

    // Waits up to `seconds` for the process to end by itself; its exit code,
    // or -1 if it is still running or died from a signal.
    int wait_exit(double seconds) {
        wait_until([&] { return !running(); }, seconds);
        if(pid > 0)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void stop() {
        if(!running())
            return;
        kill(pid, SIGINT);
        if(wait_exit(5.0) == -1 && pid > 0) {
            kill(pid, SIGKILL);
            int st;
            waitpid(pid, &st, 0);
            pid = -1;
        }
    }

    std::string output() const { return read_text(log_path); }
};

// korvid-server on a free port of 127.0.0.1, started in `cwd` with `options`,
// ready once it answers "HELLO" (bounded by 10 s).
struct TestServer {
    Child child;
    uint16_t port = 0;

    bool start(const std::string& cwd, const std::vector<std::string>& options, const std::string& log_name) {
        port = free_udp_port();
        std::vector<std::string> argv = {runtime_path("korvid-server"), "--port", std::to_string(port)};
        argv.insert(argv.end(), options.begin(), options.end());
        if(!child.start(argv, cwd, cwd + "/" + log_name))
            return false;
        return wait_until([&] { return !child.running() ? true : answers_hello(port); }, 10.0) && child.running();
    }

    std::string address() const { return "zev://127.0.0.1:" + std::to_string(port); }
};

// A virtual X server of the test's own (so that keys sent to one client never
// reach another test's window); its display number comes from -displayfd.
struct XServer {
    Child child;
    std::string display;

    bool start(const std::string& dir, const std::string& log_name = "xvfb.log") {
        if(!child.start({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, dir,
                        dir + "/" + log_name))
            return false;
        return nettest::wait_until(
            [&] {
                // The number arrives as a line of its own, among any warnings.
                std::istringstream out(child.output());
                for(std::string line; std::getline(out, line);) {
                    if(!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
                        display = ":" + line;
                        return true;
                    }
                }
                return false;
            },
            10.0) &&
               // The number is announced before every client can connect on a busy machine.
               nettest::wait_until(
                   [&] { return std::system(("xdpyinfo -display " + display + " >/dev/null 2>&1").c_str()) == 0; },
                   10.0);
    }
};

// The server's map for a seed as korvid-map generates it into `path`,
// re-encoded by the map store (empty when generating or reading fails).
inline std::vector<uint8_t> generated_map(uint32_t seed, const std::string& path) {
    std::string cmd = runtime_path("korvid-map") + " generate --seed " + std::to_string(seed) + " " + path +
                      " > /dev/null 2>&1";
    if(std::system(cmd.c_str()) != 0)
        return {};
    auto bytes = file_read_all(path.c_str());
    if(!bytes)
        return {};
    Map m;
    if(!mapstore_create(m, 512, 512, 64, std::span<const uint8_t>(*bytes))) {
        mapstore_free(m);
        return {};
    }
    std::vector<uint8_t> out = mapstore_encode(m);
    mapstore_free(m);
    return out;
}

// The flat start-up map, encoded by the map store.
inline std::vector<uint8_t> flat_map() {
    Map m;
    mapstore_create(m, 512, 512, 64, nullptr, 0);
    std::vector<uint8_t> out = mapstore_encode(m);
    mapstore_free(m);
    return out;
}

// A bare ENet client (range coder, revision 4) connected to a local server, for
// tests that need a slot taken; `peer` is null when no connection came within
// about 2 s. The caller destroys `host`.
struct RawPeer {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
};

inline RawPeer connect_raw_peer(uint16_t port) {
    RawPeer raw;
    raw.host = enet_host_create(nullptr, 1, 1, 0, 0);
    if(!raw.host)
        return raw;
    enet_host_compress_with_range_coder(raw.host);
    ENetAddress a{};
    enet_address_set_host(&a, "127.0.0.1");
    a.port = port;
    ENetPeer* peer = enet_host_connect(raw.host, &a, 1, 4);
    bool connected = false;
    ENetEvent ev;
    for(int i = 0; i < 100 && !connected && peer; i++)
        while(enet_host_service(raw.host, &ev, 20) > 0)
            if(ev.type == ENET_EVENT_TYPE_CONNECT)
                connected = true;
            else if(ev.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(ev.packet);
    raw.peer = connected ? peer : nullptr;
    return raw;
}

// Counts the occurrences of `needle` in `text`.
inline int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for(size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        n++;
    return n;
}

} // namespace nettest
