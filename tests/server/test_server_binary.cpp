// The korvid-server program itself: its command line, and a clean stop on
// SIGINT and SIGTERM while it serves on 127.0.0.1.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "common/child_process.h"
#include "server/server.h"

namespace {

const std::string server_binary = std::string(KORVID_RUNTIME_DIR) + "/korvid-server";

// Starts korvid-server with `args` in the test's folder, its output in a log
// of its own there.
bool start_server(ChildProcess& child, const std::vector<std::string>& args) {
    static int started = 0;
    std::vector<std::string> argv = {server_binary};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string cwd = std::filesystem::current_path().string();
    return child.start(argv, cwd, cwd + "/server_" + std::to_string(started++) + ".log");
}

// A free UDP port on 127.0.0.1 (bound once and released).
uint16_t free_port() {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = 0;
    enet_socket_bind(s, &a);
    ENetAddress bound{};
    enet_socket_get_address(s, &bound);
    enet_socket_destroy(s);
    return bound.port;
}

// Sends "HELLO" until "HI" comes back or `seconds` pass.
bool answers_hello(uint16_t port, double seconds) {
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress to{};
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = port;
    double until = server_clock() + seconds;
    bool ok = false;
    while(!ok && server_clock() < until) {
        ENetBuffer out{const_cast<char*>("HELLO"), 5};
        enet_socket_send(s, &to, &out, 1);
        enet_uint32 wait = ENET_SOCKET_WAIT_RECEIVE;
        if(enet_socket_wait(s, &wait, 200) == 0 && (wait & ENET_SOCKET_WAIT_RECEIVE)) {
            char reply[16];
            ENetBuffer in{reply, sizeof reply};
            ENetAddress from{};
            int n = enet_socket_receive(s, &from, &in, 1);
            ok = n == 2 && std::memcmp(reply, "HI", 2) == 0;
        }
    }
    enet_socket_destroy(s);
    return ok;
}

} // namespace

TEST(ServerProgram, CommandLineStatus) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"--help"}, 0},
        {{"--bogus"}, 1},
        {{"--port"}, 1},
        {{"--port", "70000"}, 1},
        {{"--mode", "dm"}, 1},
        {{"--max-players", "0"}, 1},
        {{"--map", "x.vxl", "--seed", "3"}, 1},
        {{"--map", "no-such-map.vxl", "--bind", "127.0.0.1", "--port", "0"}, 1},
        {{"--list-service", "0"}, 1},
        {{"--list-service", "70000"}, 1},
        {{"--announce", "ftp://127.0.0.1:32880"}, 1},
        {{"--announce", "127.0.0.1:32880"}, 1},
        {{"--list-expiry", "0"}, 1},
        {{"--announce-interval", "-1"}, 1},
    };
    for(const Case& c : cases) {
        std::string line;
        for(const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        ChildProcess server;
        ASSERT_TRUE(start_server(server, c.args));
        EXPECT_EQ(server.wait_exit(10), c.status) << server.output();
    }
}

TEST(ServerProgram, StopsCleanlyOnSignals) {
    enet_initialize();
    for(int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        uint16_t port = free_port();
        ASSERT_NE(port, 0);
        ChildProcess server;
        ASSERT_TRUE(start_server(
            server, {"--port", std::to_string(port), "--bind", "127.0.0.1", "--seed", "5", "--mode", "tc"}));
        EXPECT_TRUE(answers_hello(port, 30));
        kill(server.pid, sig);
        EXPECT_EQ(server.wait_exit(10), 0) << server.output();
    }
}
