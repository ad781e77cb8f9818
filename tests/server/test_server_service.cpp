// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server as a service: the ban file kept across restarts (read, a ban
// written through, bad lines), the settings reload of a running server, its
// usage errors on standard error and the reason a port cannot be had.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "common/child_process.h"
#include "server/admin.h"
#include "server/reload.h"
#include "server/server.h"
#include "server_fixture.h"

namespace fs = std::filesystem;
using namespace server_test;

namespace {

const std::string server_binary = std::string(KORVID_RUNTIME_DIR) + "/korvid-server";

// 127.0.0.x etc. in ENet's byte order (first octet first in memory).
uint32_t host_of(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t bytes[4] = {a, b, c, d};
    uint32_t host;
    std::memcpy(&host, bytes, 4);
    return host;
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(ServerBanFile, ReadsAddressesSkipsBadLinesAndWritesEveryBanBack) {
    const fs::path dir = fs::current_path() / "bans";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "bans.txt";
    write_text(file, "# kept across restarts\n10.1.2.3\n  192.168.0.7 \r\n\nnot an address\n300.1.1.1\n1.2.3\n"
                     "1.2.3.4.5\n10.1.2.3\n");
    Server server;
    ASSERT_TRUE(server_admin_load_bans(server, file.string()));
    EXPECT_EQ(server.admin.banned, (std::vector<uint32_t>{host_of(10, 1, 2, 3), host_of(192, 168, 0, 7)}));
    EXPECT_TRUE(server_admin_banned(server, host_of(192, 168, 0, 7)));
    EXPECT_FALSE(server_admin_banned(server, host_of(127, 0, 0, 1)));

    // Written whole, and read back the same.
    server.admin.banned.push_back(host_of(127, 0, 0, 9));
    ASSERT_TRUE(server_admin_save_bans(server));
    Server again;
    ASSERT_TRUE(server_admin_load_bans(again, file.string()));
    EXPECT_EQ(again.admin.banned, server.admin.banned);
    const std::string text = test_read_text(file.string());
    EXPECT_NE(text.find("\n10.1.2.3\n192.168.0.7\n127.0.0.9\n"), std::string::npos) << text;

    // No file yet: no bans, and the first ban makes it.
    Server fresh;
    EXPECT_TRUE(server_admin_load_bans(fresh, (dir / "none.txt").string()));
    EXPECT_TRUE(fresh.admin.banned.empty());
    // A folder where the file should be cannot be read.
    fs::create_directories(dir / "folder.txt");
    Server broken;
    EXPECT_FALSE(server_admin_load_bans(broken, (dir / "folder.txt").string()));
}

TEST(ServerBanFile, ABanFromTheConsoleIsInTheFileAndRefusedAfterARestart) {
    const fs::path file = fs::current_path() / "console-bans.txt";
    fs::remove(file);
    {
        RunningServer srv(test_options());
        ASSERT_TRUE(srv.prepared);
        {
            auto hold = srv.lock();
            ASSERT_TRUE(server_admin_load_bans(srv.server, file.string()));
        }
        TestClient victim;
        enet_host_destroy(victim.host);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.3");
        victim.host = enet_host_create(&a, 1, 1, 0, 0);
        ASSERT_NE(victim.host, nullptr);
        enet_host_compress_with_range_coder(victim.host);
        auto joined = victim.join(srv.port(), "Victim", 0);
        ASSERT_TRUE(joined);
        std::vector<std::string> replies;
        {
            auto hold = srv.lock();
            replies = server_console_command(srv.server, "ban " + std::to_string(joined->player_id));
        }
        ASSERT_FALSE(replies.empty());
        EXPECT_EQ(replies[0].rfind("banned #", 0), 0U) << replies[0];
    }
    EXPECT_NE(test_read_text(file.string()).find("\n127.0.0.3\n"), std::string::npos);
    // The next run reads the file and refuses the address at connect.
    Server next;
    ASSERT_TRUE(server_admin_load_bans(next, file.string()));
    EXPECT_TRUE(server_admin_banned(next, host_of(127, 0, 0, 3)));
}

TEST(ServerReload, TakesWhatAMatchCanChangeAndKeepsTheRest) {
    ServerOptions start = test_options();
    start.name = "Old name";
    start.motd = "hello";
    start.max_players = 16;
    RunningServer srv(start);
    ASSERT_TRUE(srv.prepared);
    auto hold = srv.lock();
    ServerOptions fresh = srv.server.options;
    EXPECT_TRUE(server_reload(srv.server, fresh).empty()) << "nothing differs";

    fresh.name = "New name";
    fresh.motd = "welcome";
    fresh.max_players = 8;
    fresh.time_limit = 600;
    fresh.capture_limit = 3;
    fresh.port = static_cast<uint16_t>(srv.server.options.port + 1);
    fresh.mode = srv.server.options.mode == GAME_MODE_TC ? GAME_MODE_CTF : GAME_MODE_TC;
    fresh.admin_password = "s3cret";
    const std::vector<std::string> lines = server_reload(srv.server, fresh);
    EXPECT_TRUE(has_line(lines, "name changed from 'Old name' to 'New name'"));
    EXPECT_TRUE(has_line(lines, "motd changed from 'hello' to 'welcome'"));
    EXPECT_TRUE(has_line(lines, "max_players changed from 16 to 8"));
    EXPECT_TRUE(has_line(lines, "time_limit changed from 0 min to 10 min"));
    EXPECT_TRUE(has_line(lines, "capture_limit changed from 10 to 3 from the next map"));
    EXPECT_TRUE(has_line(lines, "admin_password changed"));
    for(const std::string& line : lines)
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    bool port_kept = false, mode_kept = false;
    for(const std::string& line : lines) {
        port_kept |= line.rfind("port cannot change while the server runs: keeping ", 0) == 0;
        mode_kept |= line.rfind("mode cannot change while the server runs: keeping ", 0) == 0;
    }
    EXPECT_TRUE(port_kept);
    EXPECT_TRUE(mode_kept);
    EXPECT_EQ(srv.server.options.name, "New name");
    EXPECT_EQ(srv.server.options.motd, "welcome");
    EXPECT_EQ(srv.server.options.max_players, 8);
    EXPECT_EQ(srv.server.options.time_limit, 600);
    EXPECT_EQ(srv.server.options.admin_password, "s3cret");
    EXPECT_EQ(srv.server.options.port, start.port);
    EXPECT_EQ(srv.server.options.mode, start.mode);

    // More players than the host was made for wait for a restart.
    fresh = srv.server.options;
    fresh.max_players = SERVER_MAX_PLAYERS;
    const std::vector<std::string> grow = server_reload(srv.server, fresh);
    EXPECT_TRUE(has_line(grow, "max_players changed from 8 to " + std::to_string(SERVER_MAX_PLAYERS)) ||
                has_line(grow, "max_players cannot change while the server runs: keeping 8 (" +
                                   std::to_string(SERVER_MAX_PLAYERS) + " after a restart)"));
    EXPECT_LE(srv.server.options.max_players, static_cast<int>(srv.server.host->peerCount) - SERVER_PEER_HEADROOM);

    // A new rotation starts after the map being played.
    fresh = srv.server.options;
    fresh.rotation = {RotationEntry{"", 7, std::nullopt}, RotationEntry{"", 8, std::nullopt}};
    const std::vector<std::string> rotation = server_reload(srv.server, fresh);
    EXPECT_TRUE(has_line(rotation, "rotation changed from 0 maps to 2 maps from the next map"));
    EXPECT_EQ(srv.server.options.rotation.size(), 2U);
    EXPECT_EQ(srv.server.match.rotation_index, 1) << "the map played is none of the new list's: its first is next";
}

// The program: SIGHUP rereads the settings file; a file that no longer reads
// changes nothing and the server goes on.
TEST(ServerReload, SighupRereadsTheSettingsFile) {
    enet_initialize();
    const fs::path dir = fs::current_path() / "reload";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path ini = dir / "server.ini";
    write_text(ini, "[server]\nname = First\nbind = 127.0.0.1\nport = 0\n");
    ChildProcess server;
    ASSERT_TRUE(server.start({server_binary, "--config", ini.string()}, dir.string(), (dir / "server.log").string(),
                             {"STATE_DIRECTORY=" + dir.string()}));
    ASSERT_TRUE(test_wait_until([&] { return server.output().find("listening on port") != std::string::npos; }, 20))
        << server.output();

    write_text(ini, "[server]\nname = Second\nbind = 127.0.0.1\nport = 0\nmotd = hi there\nmode = tc\n");
    kill(server.pid, SIGHUP);
    EXPECT_TRUE(test_wait_until([&] { return server.output().find("settings reloaded") != std::string::npos; }, 10))
        << server.output();
    const std::string out = server.output();
    EXPECT_NE(out.find("reload: name changed from 'First' to 'Second'"), std::string::npos) << out;
    EXPECT_NE(out.find("reload: motd changed from '' to 'hi there'"), std::string::npos) << out;
    EXPECT_NE(out.find("reload: mode cannot change while the server runs: keeping ctf (tc after a restart)"),
              std::string::npos)
        << out;

    write_text(ini, "[server]\nname = Third\nmax_players = 900\n");
    kill(server.pid, SIGHUP);
    EXPECT_TRUE(
        test_wait_until([&] { return server.output().find("settings not reloaded: ") != std::string::npos; }, 10))
        << server.output();
    EXPECT_TRUE(server.running());
    server.stop(SIGTERM);
    EXPECT_EQ(server.output().find("'Third'"), std::string::npos);
}

TEST(ServerProgram, UsageErrorsAndABusyPortSayWhatIsWrong) {
    enet_initialize();
    const fs::path dir = fs::current_path() / "usage";
    fs::create_directories(dir);
    auto run = [&](const std::string& args, const char* name) {
        const std::string err = (dir / (std::string(name) + ".err")).string();
        const std::string cmd =
            "cd '" + dir.string() + "' && timeout 20 '" + server_binary + "' " + args + " >/dev/null 2>'" + err + "'";
        const int raw = std::system(cmd.c_str());
        return std::pair{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test_read_text(err)};
    };
    // A usage error as the other programs print it, not a log line.
    auto [status, err] = run("--bogus", "bogus");
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err, "korvid-server: unknown option '--bogus'\nTry 'korvid-server --help' for more information.\n");

    // A port another socket holds.
    ENetSocket holder = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = 0;
    ASSERT_EQ(enet_socket_bind(holder, &a), 0);
    ENetAddress bound{};
    enet_socket_get_address(holder, &bound);
    const std::string port = std::to_string(bound.port);
    auto [busy_status, busy_err] = run("--bind 127.0.0.1 --port " + port + " --seed 1", "busy");
    enet_socket_destroy(holder);
    EXPECT_EQ(busy_status, 1);
    EXPECT_NE(busy_err.find("cannot listen on 127.0.0.1:" + port + ": address already in use"), std::string::npos)
        << busy_err;
}
