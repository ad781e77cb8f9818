// SPDX-License-Identifier: GPL-3.0-or-later
// Joining a server, whole programs: the real korvid under the virtual X
// server connects from its command line to a real korvid-server on 127.0.0.1,
// downloads (or takes from its cache) the map, and reports refusals, kicks,
// unknown packets and map bombs. Observed through the client's log file and
// the map it saves with F9. Every wait is bounded.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "../client/test_network_support.h"
#include "base/file.h"
#include "common/loopback_config.h"
#include "world/mapstore.h"

namespace {

namespace fs = std::filesystem;
using nettest::Child;
using nettest::TestServer;
using nettest::XServer;

// A scratch runtime directory: the asset folders link to the build's, the
// client writes its own config.ini (LAN discovery on loopback), logs, cache
// and saved maps here.
std::string make_runtime(const std::string& name) {
    fs::path dir = fs::current_path() / ("join_" + name);
    // Starting empty matters: client_log joins every file under logs/, and a filled cache/ would
    // turn a first download into a cache hit. remove_all accepts a missing directory and deletes
    // the asset symlinks without following them, so the build's folders survive.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for(const char* assets : {"kv6", "png", "wav", "fonts"}) {
        fs::path target = fs::path(KORVID_RUNTIME_DIR) / assets;
        if(fs::exists(target))
            fs::create_directory_symlink(target, dir / assets);
    }
    // Copied, not linked like the assets, so that changes made to it here stay in the scratch
    // directory.
    fs::path config = fs::path(KORVID_RUNTIME_DIR) / "config.ini";
    if(fs::exists(config))
        fs::copy_file(config, dir / "config.ini");
    // A fatal ASSERT needs a function returning void; ADD_FAILURE marks the test failed and lets
    // the path still be returned.
    if(!loopback_config((dir / "config.ini").string()))
        ADD_FAILURE() << "could not point LAN discovery at loopback";
    return dir.string();
}

// Everything the client logged so far (the dated files under logs/).
std::string client_log(const std::string& dir) {
    std::string all;
    // Until the client has created logs/ the result is an empty string, so callers may poll from
    // the moment it is launched.
    if(fs::exists(dir + "/logs"))
        for(auto& f : fs::directory_iterator(dir + "/logs"))
            all += nettest::read_text(f.path().string());
    return all;
}

bool start_client(Child& client, const XServer& x, const std::string& dir, const std::string& argument) {
    return client.start({nettest::runtime_path("korvid"), argument}, dir, dir + "/client_console.log",
                        {"ALSOFT_DRIVERS=null", "DISPLAY=" + x.display});
}

bool log_has(const std::string& dir, const std::string& text, double seconds) {
    // Each poll rereads the whole log, so text written before the call counts too. To wait for a
    // repeat of a line, the old logs must be removed first.
    return nettest::wait_until([&] { return client_log(dir).find(text) != std::string::npos; }, seconds);
}

// The byte count from the last "map data was " line, 13 characters long, or -1 if there is none
// yet. atoi stops at the first non-digit; a count of 0 means that the map came from the cache.
int logged_map_bytes(const std::string& log) {
    size_t at = log.rfind("map data was ");
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 13);
}

// Saves the client's map with F9 and returns the store re-encoded.
std::vector<uint8_t> saved_map(Child& client, const XServer& x, const std::string& dir) {
    std::string cmd = "DISPLAY=" + x.display + " timeout 20 xdotool search --sync --onlyvisible --pid " +
                      std::to_string(client.pid) + " windowfocus key F9 > /dev/null 2>&1";
    if(std::system(cmd.c_str()) != 0)
        return {};
    if(!log_has(dir, "Saved map as /", 10.0))
        return {};
    std::string log = client_log(dir);
    size_t at = log.rfind("Saved map as ");
    std::string path = log.substr(at + 13, log.find_first_of("\r\n", at) - at - 13); // absolute
    std::vector<uint8_t> out;
    nettest::wait_until(
        [&] {
            auto bytes = file_read_all(path.c_str());
            if(!bytes)
                return false;
            Map m;
            if(!mapstore_create(m, 512, 512, 64, bytes->data(), bytes->size())) {
                mapstore_free(m);
                return false;
            }
            out = mapstore_encode(m);
            mapstore_free(m);
            return true;
        },
        5.0);
    return out;
}

class Join : public ::testing::Test {
  protected:
    void SetUp() override {
        // A missing Xvfb skips the test, but missing programs fail it: the first is a matter of
        // the machine, the second of the build.
        if(!fs::exists("/usr/bin/Xvfb"))
            GTEST_SKIP() << "needs Xvfb";
        for(const char* binary : {"korvid", "korvid-server"})
            ASSERT_TRUE(fs::exists(nettest::runtime_path(binary))) << binary << " not built";
    }

    // The test's scratch runtime directory and its own X server.
    std::string prepare(const std::string& name) {
        std::string dir = make_runtime(name);
        EXPECT_TRUE(x.start(dir)) << "Xvfb did not start";
        return dir;
    }

    // googletest builds a new fixture for each test, and a member outlives the test body's locals,
    // so the clients and servers declared there are destroyed first.
    XServer x;
};

TEST_F(Join, DownloadsTheServersMapThenUsesTheCache) {
    std::string dir = prepare("download");
    TestServer server;
    // Revision 4 (revision 3 refused) announces the CRC-32 that names the cache file.
    ASSERT_TRUE(server.start(dir, {"--seed", "9", "--refuse-revision", "3"}, "server.log"));

    Child client;
    ASSERT_TRUE(start_client(client, x, dir, "-" + server.address()));
    ASSERT_TRUE(log_has(dir, "Connection to " + server.address() + " successful", 30.0)) << client_log(dir);
    ASSERT_TRUE(log_has(dir, "map data was", 10.0)) << client_log(dir);
    std::string log = client_log(dir);
    EXPECT_GT(logged_map_bytes(log), 0);

    // Built separately from the same seed the server was given, so the comparison does not rely on
    // anything the client received.
    std::vector<uint8_t> reference = nettest::generated_map(9, dir + "/reference.vxl");
    ASSERT_FALSE(reference.empty()) << "korvid-map generate failed";
    std::vector<uint8_t> shown = saved_map(client, x, dir);
    ASSERT_FALSE(shown.empty()) << client_log(dir);
    EXPECT_TRUE(shown == reference) << "the client's map differs from the server's";
    EXPECT_TRUE(client.running());
    client.stop();

    // A second client in the same directory finds the map in its cache.
    ASSERT_FALSE(fs::is_empty(dir + "/cache"));
    // Otherwise the waits below would match the first client's lines and pass before the second
    // has connected.
    fs::remove_all(dir + "/logs");
    Child again;
    ASSERT_TRUE(start_client(again, x, dir, "-" + server.address()));
    ASSERT_TRUE(log_has(dir, " successful", 30.0)) << client_log(dir);
    ASSERT_TRUE(log_has(dir, "map data was", 10.0)) << client_log(dir);
    // Zero bytes received, against more than zero for the first client, is what proves the cache
    // was used.
    EXPECT_EQ(logged_map_bytes(client_log(dir)), 0) << client_log(dir);
    std::vector<uint8_t> cached = saved_map(again, x, dir);
    EXPECT_TRUE(cached == reference);
}

TEST_F(Join, RefusedRevision3JoinsOnRevision4) {
    std::string dir = prepare("revision");
    TestServer server;
    ASSERT_TRUE(server.start(dir, {"--seed", "2", "--refuse-revision", "3"}, "server.log"));
    Child client;
    ASSERT_TRUE(start_client(client, x, dir, "-" + server.address()));
    ASSERT_TRUE(log_has(dir, " successful", 30.0)) << client_log(dir);
    std::string log = client_log(dir);
    size_t refused = log.find("server disconnected! reason: Wrong protocol");
    size_t joined = log.find("successful");
    EXPECT_NE(refused, std::string::npos) << log;
    EXPECT_NE(joined, std::string::npos) << log;
    // A missing refusal fails here too, npos being the largest value, but a missing "successful"
    // would pass; hence the separate checks above.
    EXPECT_LT(refused, joined);
    EXPECT_TRUE(client.running());
}

TEST_F(Join, FullServerRefusesAndTheClientExits) {
    std::string dir = prepare("full");
    TestServer server;
    ASSERT_TRUE(server.start(dir, {"--seed", "2", "--max-players", "1"}, "server.log"));
    // Another client takes the only slot.
    nettest::RawPeer raw = nettest::connect_raw_peer(server.port);
    ENetHost* other = raw.host;
    ASSERT_NE(other, nullptr);
    ASSERT_NE(raw.peer, nullptr);
    ENetEvent ev;

    Child client;
    ASSERT_TRUE(start_client(client, x, dir, "-" + server.address()));
    // Keep the other slot alive while the client tries both revisions.
    int code = -1;
    nettest::wait_until(
        [&] {
            // ENet answers the server only while the host is serviced; left alone, this peer would
            // time out and free the slot. Received packets belong to the caller and must be
            // destroyed.
            while(enet_host_service(other, &ev, 0) > 0)
                if(ev.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(ev.packet);
            // A zero wait makes this a poll, with -1 standing for no exit yet. If the client never
            // exits, -1 remains and the check for status 1 fails.
            code = client.wait_exit(0);
            return code != -1;
        },
        30.0);
    EXPECT_EQ(code, 1);
    std::string log = client_log(dir);
    EXPECT_NE(log.find("server disconnected! reason: Server full"), std::string::npos) << log;
    EXPECT_NE(log.find("Error: Connection failed (use --help for instructions)"), std::string::npos);
    enet_host_destroy(other);
}

TEST_F(Join, KickShowsTheAnnouncedReason) {
    std::string dir = prepare("kick");
    TestServer server;
    ASSERT_TRUE(
        server.start(dir, {"--seed", "2", "--kick-after", "3", "--kick-reason", "Spawn camping"}, "server.log"));
    Child client;
    ASSERT_TRUE(start_client(client, x, dir, "-" + server.address()));
    // Waits for any reason, so a wrong one fails straight away with the log shown instead of using
    // up the 30 seconds.
    ASSERT_TRUE(log_has(dir, "server disconnected! reason:", 30.0)) << client_log(dir);
    std::string log = client_log(dir);
    EXPECT_NE(log.find("server disconnected! reason: Spawn camping"), std::string::npos) << log;
    EXPECT_EQ(log.find("reason: Kicked"), std::string::npos);
    // Back on the server browser, still running.
    EXPECT_TRUE(client.running());
}

TEST_F(Join, UnknownPacketIsLoggedAndTheConnectionStays) {
    std::string dir = prepare("unknown");
    TestServer server;
    ASSERT_TRUE(server.start(dir, {"--seed", "2", "--send-unknown-packet"}, "server.log"));
    Child client;
    ASSERT_TRUE(start_client(client, x, dir, "-" + server.address()));
    ASSERT_TRUE(log_has(dir, "Invalid packet id", 30.0)) << client_log(dir);
    // An absent line proves nothing until a disconnect has had time to be logged.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(client_log(dir).find("server disconnected!"), std::string::npos) << client_log(dir);
    EXPECT_TRUE(client.running());
}

TEST_F(Join, MapBombIsRefusedAndTheOldMapStays) {
    std::string dir = prepare("bomb");
    TestServer server;
    ASSERT_TRUE(server.start(dir, {"--seed", "2", "--map-bomb"}, "server.log"));
    Child client;
    ASSERT_TRUE(start_client(client, x, dir, "-" + server.address()));
    ASSERT_TRUE(log_has(dir, "map data was", 30.0)) << client_log(dir);
    EXPECT_TRUE(log_has(dir, "Map download refused", 10.0)) << client_log(dir);
    // The start-up map (the flat floor) is still there.
    std::vector<uint8_t> shown = saved_map(client, x, dir);
    // Separates a save that failed from a map that differs.
    ASSERT_FALSE(shown.empty()) << client_log(dir);
    EXPECT_TRUE(shown == nettest::flat_map());
    EXPECT_TRUE(client.running());
}

TEST_F(Join, AddressWithoutSchemeExitsWithStatus1) {
    std::string dir = prepare("noscheme");
    Child client;
    // No server is started: the client has to give up on the argument itself, with the same
    // message and status as after a refused connection.
    ASSERT_TRUE(start_client(client, x, dir, "-127.0.0.1:32887"));
    EXPECT_EQ(client.wait_exit(30.0), 1);
    EXPECT_NE(client_log(dir).find("Error: Connection failed (use --help for instructions)"), std::string::npos)
        << client_log(dir);
}

} // namespace
