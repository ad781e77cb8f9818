// SPDX-License-Identifier: GPL-3.0-or-later
// The korvid-server program itself: its command line and settings file, and
// a clean stop on SIGINT and SIGTERM while it serves on 127.0.0.1.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "common/child_process.h"
#include "server/server.h"
#include "server_fixture.h"

namespace {

// Runs the built server executable as a child process and judges it from outside, by exit status,
// captured output and UDP replies. One helper runs it to its end with standard error split off.
// The tests of a serving program instead pick a port, start the child, poll with HELLO until it
// answers, and only then talk to it or signal it. Those tests initialize ENet first, since the
// port and polling helpers open ENet sockets. Output files go under the working directory.
const std::string server_binary = std::string(KORVID_RUNTIME_DIR) + "/korvid-server";

// Starts korvid-server with `args` in the test's folder, its output in a log
// of its own there.
bool start_server(ChildProcess& child, const std::vector<std::string>& args) {
    // Counts across calls, so each server started by this test process logs to a file of its own:
    // server_0.log, then server_1.log.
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
    // Port 0 lets the system choose; the chosen number is read back from the bound socket.
    a.port = 0;
    enet_socket_bind(s, &a);
    // Zeroed so that the port stays 0 if the address cannot be read, which a caller can test for.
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
    // HELLO is sent again each round, because a datagram that goes out before the server has bound
    // its port is lost. A round without a reply waits up to 200 ms.
    while(!ok && server_clock() < until) {
        ENetBuffer out{const_cast<char*>("HELLO"), 5};
        enet_socket_send(s, &to, &out, 1);
        // Both input and result: the wait overwrites it with what happened. A timeout also returns
        // 0, so the receive flag has to be tested as well.
        enet_uint32 wait = ENET_SOCKET_WAIT_RECEIVE;
        if(enet_socket_wait(s, &wait, 200) == 0 && (wait & ENET_SOCKET_WAIT_RECEIVE)) {
            char reply[16];
            ENetBuffer in{reply, sizeof reply};
            ENetAddress from{};
            int n = enet_socket_receive(s, &from, &in, 1);
            // The reply has no terminating zero, so length and bytes are compared. An error or a
            // longer datagram leaves `ok` false and the loop goes on.
            ok = n == 2 && std::memcmp(reply, "HI", 2) == 0;
        }
    }
    enet_socket_destroy(s);
    return ok;
}

} // namespace

// Runs korvid-server with `args` to its end: status, standard output and
// standard error apart.
struct ProgramRun {
    // Stays -1 when the child cannot be started, which matches no status expected in the table
    // below.
    int status = -1;
    std::string out, err;
};
ProgramRun run_server(const std::vector<std::string>& args) {
    static int runs = 0;
    const std::string cwd = std::filesystem::current_path().string();
    const std::string tag = std::to_string(runs++);
    const std::string err_path = cwd + "/run_" + tag + ".err";
    // The shell only redirects standard error. `$0` is the server's path and `$@` its arguments,
    // passed on unsplit; `exec` replaces the shell, so the status waited for is the server's own.
    // The path comes through the environment and needs no quoting in the script.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$KORVID_ERR\"", server_binary};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child;
    ProgramRun r;
    if(!child.start(argv, cwd, cwd + "/run_" + tag + ".out", {"KORVID_ERR=" + err_path}))
        return r;
    // Waits before reading, so that both outputs hold what the program wrote up to its exit.
    r.status = child.wait_exit(10);
    r.out = child.output();
    r.err = test_read_text(err_path);
    return r;
}

TEST(ServerProgram, CommandLineStatus) {
    struct Case {
        std::vector<std::string> args;
        int status;          // 0 help and version, 2 usage errors, 1 a map that cannot be read
        std::string message; // in standard output for status 0, in standard error otherwise
    };
    // Status 2 cases fail on the options or settings, such as 70000, above the highest port 65535.
    // The two with status 1 have valid options and fail later, at listening or at loading the map;
    // their port 0 names no fixed port that another process could hold.
    const Case cases[] = {
        {{"--help"}, 0, "Usage: korvid-server [OPTION]..."},
        {{"-h"}, 0, "--admin-password-file FILE"},
        {{"--version"}, 0, "korvid-server v0.1.5\n"},
        {{"--bogus"}, 2, "unknown option '--bogus'"},
        {{"--port"}, 2, "option '--port' needs a value"},
        {{"--port", "70000"}, 2, "bad value '70000' for --port"},
        {{"--mode", "dm"}, 2, "bad value 'dm' for --mode: expected ctf or tc"},
        {{"--max-players", "0"}, 2, "bad value '0' for --max-players"},
        {{"--bind", "localhost:1"}, 2, "bad value 'localhost:1' for --bind"},
        {{"--bind", "10.255.255.1", "--port", "0"}, 1, "cannot listen on 10.255.255.1:0"},
        {{"--map", "x.vxl", "--seed", "3"}, 2, "--map and --seed exclude each other"},
        {{"--map", "no-such-map.vxl", "--bind", "127.0.0.1", "--port", "0"}, 1, "no-such-map.vxl"},
        {{"--list-service", "0"}, 2, "for --list-service"},
        {{"--list-service", "70000"}, 2, "for --list-service"},
        {{"--announce", "ftp://127.0.0.1:32880"}, 2, "for --announce"},
        {{"--announce", "127.0.0.1:32880"}, 2, "for --announce"},
        {{"--list-expiry", "0"}, 2, "for --list-expiry"},
        {{"--announce-interval", "-1"}, 2, "for --announce-interval"},
        {{"--config", "absent.ini"}, 2, "settings file 'absent.ini' cannot be opened"},
        {{"--admin-password", "hunter2"}, 2, "use --admin-password-file FILE"},
    };
    for(const Case& c : cases) {
        std::string line;
        for(const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        ProgramRun r = run_server(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // A substring match, so the table may give just the telling part of a message.
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.message), std::string::npos) << r.out << r.err;
        // A password given on the command line must not be echoed in the error that rejects it.
        EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
        if(c.status == 0) {
            EXPECT_EQ(r.err, "");
            // The test-only options stay out of the help an admin reads.
            for(const char* hidden : {"--kick-after", "--map-bomb", "--refuse-revision", "--list-expiry"})
                EXPECT_EQ(r.out.find(hidden), std::string::npos) << hidden;
        } else {
            EXPECT_EQ(r.out, "");
        }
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
        // The signal has to wait for this answer: one that arrives before the server handles
        // signals would end it by default action. A failure here does not leave the test, so the
        // child is still signalled.
        EXPECT_TRUE(answers_hello(port, 30));
        kill(server.pid, sig);
        EXPECT_EQ(server.wait_exit(10), 0) << server.output();
    }
}

// server.ini in the working directory (no --config) and the flags over it,
// seen from a real peer: the message of the day after the join, the chat
// login with the file's password, the file's player limit.
TEST(ServerProgram, SettingsFileAndFlagsReachTheRunningServer) {
    using namespace server_test;
    enet_initialize();
    // A folder of its own keeps this server.ini away from the servers that other tests start in
    // the parent folder.
    const std::string cwd = (std::filesystem::current_path() / "settings_run").string();
    std::filesystem::create_directories(cwd);
    // The name is also given as a flag, which must win; the limit, the message and the password
    // come from the file alone.
    const std::string ini = "[server]\nname = From the file\nmax_players = 1\nmotd = Welcome to the test\n"
                            "admin_password = swordfish\n";
    ASSERT_TRUE(file_write_atomic((cwd + "/server.ini").c_str(),
                                  {reinterpret_cast<const uint8_t*>(ini.data()), ini.size()})); // mode 0644
    uint16_t port = free_port();
    ChildProcess server;
    ASSERT_TRUE(server.start({server_binary, "--port", std::to_string(port), "--bind", "127.0.0.1", "--seed", "5",
                              "--name", "From the flags"},
                             cwd, cwd + "/server.log"));

    ASSERT_TRUE(answers_hello(port, 30)) << server.output();
    TestClient guest;
    // Takes the single slot that max_players = 1 allows, and holds it until the end of the test.
    ASSERT_TRUE(guest.join(port, "Guest", 0)) << server.output();
    auto motd = guest.wait_for(PacketChatMessage::id);
    ASSERT_TRUE(motd);
    PacketChatMessage chat;
    ASSERT_TRUE(protocol_decode(motd->payload, chat));
    EXPECT_EQ(chat.message, "Welcome to the test");
    EXPECT_EQ(chat.chat_type, CHAT_SYSTEM);
    EXPECT_EQ(chat.player_id, SERVER_SAY_SENDER);
    guest.send(PacketChatMessage{guest.game_state.player_id, CHAT_ALL, "/login swordfish"});
    auto reply = guest.wait_for(PacketChatMessage::id);
    ASSERT_TRUE(reply);
    ASSERT_TRUE(protocol_decode(reply->payload, chat));
    EXPECT_EQ(chat.message, "logged in as admin (/help lists the commands)");

    TestClient second;
    // Connects without joining: with the guest still in, the refusal must already come at this
    // point.
    ASSERT_TRUE(second.connect(port, PROTOCOL_REVISION_4));
    EXPECT_EQ(second.wait_disconnect(), static_cast<uint32_t>(DisconnectCode::ServerFull));

    kill(server.pid, SIGINT);
    EXPECT_EQ(server.wait_exit(10), 0);
    const std::string log = server.output();
    EXPECT_NE(log.find("settings read from 'server.ini'"), std::string::npos) << log;
    // One line shows both sources: name and port from the flags, the limit of 1 from the file. No
    // mode was given, so capture the intel is the default.
    EXPECT_NE(log.find("server 'From the flags' listening on port " + std::to_string(port) +
                       ", capture the intel, up to 1 player\n"),
              std::string::npos)
        << log;
    // Follows from the file's mode 0644, which lets other users read it.
    EXPECT_NE(log.find("'server.ini' holds the admin password and other users may read it"), std::string::npos) << log;
    EXPECT_NE(log.find("logged in as admin"), std::string::npos) << log;
    // The password reached the server twice, in the file and in the guest's chat line, so this
    // covers both ways into the log.
    EXPECT_EQ(log.find("swordfish"), std::string::npos) << "the password is never logged";
}
