// SPDX-License-Identifier: GPL-3.0-or-later
// The client connection against a real korvid-server on 127.0.0.1: joining
// and downloading the app.world.map, the map cache, revision fallback, refusals, kicks,
// unknown packets and a map bomb. Every wait is bounded.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <enet/enet.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "base/file.h"
#include "base/log.h"
#include "client/app.h"
#include "client/gamestate.h"
#include "client/handlers.h"
#include "client/input.h"
#include "client/maptransfer.h"
#include "client/network.h"
#include "client/screens.h"
#include "platform/window.h"
#include "sim/camera.h"
#include "test_network_support.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world/mapstore.h"

namespace {

// The client record of this file's suites: each test program file builds its own.
App app;

namespace fs = std::filesystem;
using nettest::TestServer;

const char* const LOG_FILE = "network_join.log";

class NetworkJoin : public ::testing::Test {
  protected:
    static inline bool ready = false;
    static inline fs::path suite_dir;
    static inline nettest::XServer x_server;

    static void SetUpTestSuite() {
        // The connection measures its intervals with the window clock, which
        // needs the windowing library and so an X server: a private one when
        // none is given.
        ready = glfwInit() == GLFW_TRUE;
        if(!ready && fs::exists("/usr/bin/Xvfb") &&
           x_server.start(fs::current_path().string(), "xvfb_" + std::to_string(getpid()) + ".log")) {
            setenv("DISPLAY", x_server.display.c_str(), 1);
            ready = glfwInit() == GLFW_TRUE;
        }
        if(!ready)
            return;
        suite_dir = fs::current_path();
        map_init(app.world);
        chunk_setup(app.chunks);
        network_init();
    }

    void SetUp() override {
        if(!ready)
            GTEST_SKIP() << "no display for the window clock";
        ASSERT_TRUE(fs::exists(nettest::runtime_path("korvid-server"))) << "korvid-server not built";
        // Each test in a directory of its own: tests may run in parallel
        // processes, and the cache and the log are files in the working directory.
        fs::path dir =
            suite_dir / (std::string("join_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "cache");
        fs::current_path(dir);
        log_open_file(LOG_FILE);
        log_mark = fs::exists(LOG_FILE) ? fs::file_size(LOG_FILE) : 0;
    }

    void TearDown() override {
        if(!ready)
            return;
        network_disconnect(app);
        fs::current_path(suite_dir);
    }

    // Log text written since the test began.
    std::string log_tail() const {
        std::string all = nettest::read_text(LOG_FILE);
        return all.size() > log_mark ? all.substr(log_mark) : std::string();
    }

    // Services the connection until `done` holds, the connection ends or
    // `seconds` pass.
    template <class Pred>
    bool pump_until(Pred done, double seconds) {
        return nettest::wait_until(
            [&] {
                if(!network_update(app))
                    return done();
                return done();
            },
            seconds);
    }

    // Connects and services until the state packet ended the map transfer.
    bool join(const TestServer& server) {
        int before = nettest::count_of(log_tail(), "map data was");
        if(!network_connect(app, server.address()))
            return false;
        return pump_until([&] { return nettest::count_of(log_tail(), "map data was") > before; }, 20.0);
    }

    std::string work_dir() const { return fs::current_path().string(); }

    size_t log_mark = 0;
};

std::vector<uint8_t> client_map_bytes() {
    std::shared_lock lock(app.world.lock);
    return mapstore_encode(app.world.map);
}

int logged_map_bytes(const std::string& log) {
    size_t at = log.rfind("map data was ");
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 13);
}

TEST_F(NetworkJoin, Revision3DownloadsTheMapWithoutCache) {
    for(auto& f : fs::directory_iterator("cache"))
        fs::remove(f.path());
    TestServer server;
    ASSERT_TRUE(server.start(work_dir(), {"--seed", "5", "--mode", "ctf"}, "server_download.log"));

    ASSERT_TRUE(join(server));
    std::string log = log_tail();
    EXPECT_GT(logged_map_bytes(log), 0) << log;
    EXPECT_TRUE(app.network.connected);
    EXPECT_FALSE(map_transfer.loading);
    EXPECT_FALSE(map_transfer.cached);
    // Revision 3 is accepted: the 4-byte map start names no CRC, so there is
    // no cache lookup and nothing to cache.
    EXPECT_FALSE(map_transfer.has_crc);
    EXPECT_EQ(log.find("map crc32:"), std::string::npos);
    EXPECT_TRUE(fs::is_empty("cache"));
    EXPECT_EQ(app.camera.mode, CAMERAMODE_OVERVIEW);
    EXPECT_EQ(app.game.mode, GAME_MODE_CTF);
    EXPECT_NE(app.game.teams[0].name[0], 0);

    // The client's store holds the server's map.
    std::vector<uint8_t> reference = nettest::generated_map(5, "reference_5.vxl");
    ASSERT_FALSE(reference.empty()) << "korvid-map generate failed";
    EXPECT_TRUE(client_map_bytes() == reference) << "client map differs from the server's";

    // The server saw the replies to its handshake and version request.
    EXPECT_TRUE(
        nettest::wait_until([&] { return server.child.output().find("Korvid (Windows) ") != std::string::npos; }, 5.0))
        << server.child.output();
}

TEST_F(NetworkJoin, Revision4DownloadFillsTheCacheAndTheNextJoinUsesIt) {
    for(auto& f : fs::directory_iterator("cache"))
        fs::remove(f.path());
    TestServer server;
    ASSERT_TRUE(server.start(work_dir(), {"--seed", "5", "--refuse-revision", "3"}, "server_cache.log"));

    ASSERT_TRUE(join(server));
    std::string log = log_tail();
    EXPECT_GT(logged_map_bytes(log), 0) << log;
    EXPECT_TRUE(map_transfer.has_crc);
    EXPECT_FALSE(map_transfer.cached);
    char crc_line[32];
    std::snprintf(crc_line, sizeof crc_line, "map crc32: 0x%08X", map_transfer.crc);
    EXPECT_NE(log.find(crc_line), std::string::npos) << log;
    EXPECT_NE(log.find(maptransfer_cache_path(app, map_transfer.crc)), std::string::npos);

    std::vector<uint8_t> reference = nettest::generated_map(5, "reference_5.vxl");
    ASSERT_FALSE(reference.empty()) << "korvid-map generate failed";
    EXPECT_TRUE(client_map_bytes() == reference);

    // The verified map went into the cache under its CRC-32.
    std::string cache = maptransfer_cache_path(app, map_transfer.crc);
    ASSERT_TRUE(fs::exists(cache)) << cache;
    EXPECT_EQ(maptransfer_crc32(*file_read_all(cache.c_str())), map_transfer.crc);

    // Second join (a polite disconnect first): the cached copy is used and
    // no map pieces arrive.
    handlers_install_map(app, nettest::flat_map());
    log_mark = fs::file_size(LOG_FILE);
    ASSERT_TRUE(join(server));
    EXPECT_TRUE(map_transfer.cached);
    EXPECT_EQ(logged_map_bytes(log_tail()), 0) << log_tail();
    EXPECT_TRUE(client_map_bytes() == reference);
}

TEST_F(NetworkJoin, CacheFileWithWrongContentIsNotUsed) {
    TestServer server;
    ASSERT_TRUE(server.start(work_dir(), {"--seed", "6", "--refuse-revision", "3"}, "server_badcache.log"));
    std::vector<uint8_t> reference = nettest::generated_map(6, "reference_6.vxl");
    ASSERT_FALSE(reference.empty());
    uint32_t crc = maptransfer_crc32(reference);
    std::string cache = maptransfer_cache_path(app, crc);
    std::vector<uint8_t> junk(reference.begin(), reference.begin() + 5000);
    ASSERT_TRUE(file_write_atomic(cache.c_str(), junk));

    ASSERT_TRUE(join(server));
    EXPECT_EQ(map_transfer.crc, crc) << "server and korvid-map disagree on the map";
    EXPECT_FALSE(map_transfer.cached);
    EXPECT_GT(logged_map_bytes(log_tail()), 0);
    EXPECT_TRUE(client_map_bytes() == reference);
    // The download replaced the bad file with the verified map.
    EXPECT_EQ(maptransfer_crc32(*file_read_all(cache.c_str())), crc);
}

TEST_F(NetworkJoin, RefusedRevision3JoinsOnRevision4) {
    TestServer server;
    ASSERT_TRUE(server.start(work_dir(), {"--seed", "1", "--refuse-revision", "3"}, "server_rev.log"));
    ASSERT_TRUE(join(server));
    EXPECT_TRUE(app.network.connected);
    EXPECT_STREQ(app.game.notice.text, "Wrong protocol");
    EXPECT_NE(log_tail().find("server disconnected! reason: Wrong protocol"), std::string::npos);
    // Revision 4 announces the CRC and name.
    EXPECT_TRUE(map_transfer.has_crc);
}

TEST_F(NetworkJoin, FullServerIsReported) {
    TestServer server;
    ASSERT_TRUE(server.start(work_dir(), {"--seed", "1", "--max-players", "1"}, "server_full.log"));
    // Another client takes the only slot.
    nettest::RawPeer raw = nettest::connect_raw_peer(server.port);
    ENetHost* other = raw.host;
    ENetPeer* peer = raw.peer;
    ASSERT_NE(other, nullptr);
    ASSERT_NE(peer, nullptr);

    EXPECT_FALSE(network_connect(app, server.address()));
    EXPECT_FALSE(app.network.connected);
    EXPECT_STREQ(app.game.notice.text, "Server full");
    enet_peer_reset(peer);
    enet_host_destroy(other);
}

TEST_F(NetworkJoin, KickShowsTheAnnouncedReason) {
    TestServer server;
    ASSERT_TRUE(server.start(work_dir(), {"--seed", "1", "--kick-after", "2", "--kick-reason", "Too many teamkills"},
                             "server_kick.log"));
    ASSERT_TRUE(join(server));
    screen_change(app, &screen_ingame);
    bool ended = false;
    nettest::wait_until(
        [&] {
            ended = !network_update(app);
            return ended;
        },
        15.0);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(app.network.connected);
    // The first 16 characters of the announced reason, not "Kicked".
    EXPECT_STREQ(app.game.notice.text, "Too many teamkil");
    EXPECT_FLOAT_EQ(app.game.notice.duration, 10.0f);
    EXPECT_EQ(app.screen, &screen_serverlist);
    EXPECT_NE(log_tail().find("server disconnected! reason: Too many teamkil"), std::string::npos);
}

TEST_F(NetworkJoin, UnknownPacketIsLoggedAndTheConnectionStays) {
    TestServer server;
    ASSERT_TRUE(server.start(work_dir(), {"--seed", "1", "--send-unknown-packet"}, "server_unknown.log"));
    ASSERT_TRUE(join(server));
    pump_until([&] { return log_tail().find("Invalid packet id") != std::string::npos; }, 5.0);
    EXPECT_NE(log_tail().find("Invalid packet id"), std::string::npos) << log_tail();
    pump_until([] { return false; }, 1.0);
    EXPECT_TRUE(app.network.connected);
}

TEST_F(NetworkJoin, MapBombIsRefusedAndTheOldMapStays) {
    // A known map in the store first.
    Map m;
    mapstore_create(m, 512, 512, 64, nullptr, 0);
    mapstore_set(m, 10, 20, 30, 0x123456);
    std::vector<uint8_t> before = mapstore_encode(m);
    mapstore_free(m);
    ASSERT_TRUE(handlers_install_map(app, before));

    TestServer server;
    ASSERT_TRUE(server.start(work_dir(), {"--seed", "1", "--map-bomb"}, "server_bomb.log"));
    ASSERT_TRUE(join(server));
    std::string log = log_tail();
    EXPECT_NE(log.find("Map download refused"), std::string::npos) << log;
    EXPECT_TRUE(client_map_bytes() == before);
    EXPECT_TRUE(app.network.connected);
}

TEST_F(NetworkJoin, NoServerGivesNoResponse) {
    uint16_t port = nettest::free_udp_port();
    EXPECT_FALSE(network_connect(app, "zev://127.0.0.1:" + std::to_string(port)));
    EXPECT_STREQ(app.game.notice.text, "No response");
    EXPECT_FLOAT_EQ(app.game.notice.duration, 3.0f);
    EXPECT_FALSE(app.network.connected);
}

TEST_F(NetworkJoin, AddressWithoutSchemeFailsSilently) {
    EXPECT_FALSE(network_connect(app, "127.0.0.1:32887"));
    EXPECT_EQ(log_tail(), "");
}

} // namespace
