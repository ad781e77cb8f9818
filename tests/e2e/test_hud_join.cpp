// SPDX-License-Identifier: GPL-3.0-or-later
// The in-game screen with the whole programs: the real korvid under the
// virtual X server joins a real korvid-server on 127.0.0.1, the team and
// weapon menus are worked with real key presses (xdotool) and the join
// reaches the server with the chosen team and weapon; chat typed with T
// reaches the server without the T. Observed through both logs; every wait
// is bounded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../client/test_network_support.h"

namespace {

namespace fs = std::filesystem;
using nettest::Child;
using nettest::TestServer;
using nettest::XServer;

std::string make_runtime(const std::string& name) {
    fs::path dir = fs::current_path() / ("hud_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for(const char* assets : {"kv6", "png", "wav", "fonts"}) {
        fs::path target = fs::path(KORVID_RUNTIME_DIR) / assets;
        if(fs::exists(target))
            fs::create_directory_symlink(target, dir / assets);
    }
    return dir.string();
}

std::string client_log(const std::string& dir) {
    std::string all;
    if(fs::exists(dir + "/logs"))
        for(auto& f : fs::directory_iterator(dir + "/logs"))
            all += nettest::read_text(f.path().string());
    return all;
}

bool has(const std::string& path_or_dir, bool is_client, const std::string& text, double seconds) {
    return nettest::wait_until(
        [&] {
            const std::string log = is_client ? client_log(path_or_dir) : nettest::read_text(path_or_dir);
            return log.find(text) != std::string::npos;
        },
        seconds);
}

// Sends key presses (xdotool names) to the client's window, in order.
bool keys(const XServer& x, const Child& client, const std::string& names) {
    const std::string cmd = "DISPLAY=" + x.display + " timeout 20 xdotool search --sync --onlyvisible --pid " +
                            std::to_string(client.pid) + " windowfocus key --delay 80 " + names + " > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

TEST(HudJoin, MenuKeysJoinAndChatReachesTheServer) {
    if(!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    for(const char* binary : {"korvid", "korvid-server"})
        ASSERT_TRUE(fs::exists(nettest::runtime_path(binary))) << binary << " not built";
    const std::string dir = make_runtime("join");
    XServer x;
    ASSERT_TRUE(x.start(dir)) << "Xvfb did not start";
    TestServer server;
    ASSERT_TRUE(server.start(dir, {"--seed", "3"}, "server.log"));
    const std::string server_log = dir + "/server.log";
    Child client;
    ASSERT_TRUE(client.start({nettest::runtime_path("korvid"), "-" + server.address()}, dir,
                             dir + "/client_console.log", {"ALSOFT_DRIVERS=null", "DISPLAY=" + x.display}));
    ASSERT_TRUE(has(dir, true, "map data was", 30.0)) << client_log(dir);

    // The team menu (open at map start, or opened with its own key), team 2,
    // then the SMG.
    ASSERT_TRUE(keys(x, client, "comma 2 2"));
    ASSERT_TRUE(has(server_log, false, "joins as 'DEV_CLIENT' (team 1, weapon 1)", 15.0))
        << nettest::read_text(server_log);

    ASSERT_TRUE(keys(x, client, "t h e l l o Return"));
    ASSERT_TRUE(has(server_log, false, "DEV_CLIENT: hello", 15.0)) << nettest::read_text(server_log);
    EXPECT_EQ(nettest::read_text(server_log).find("DEV_CLIENT: thello"), std::string::npos);
    EXPECT_TRUE(client.running());
}

// Clicks the left button at window pixel (x, y) of the client's window.
bool click_at(const XServer& x, const Child& client, int px, int py) {
    const std::string cmd = "DISPLAY=" + x.display + " timeout 20 xdotool search --sync --onlyvisible --pid " +
                            std::to_string(client.pid) + " windowfocus mousemove --window %1 " + std::to_string(px) +
                            " " + std::to_string(py) + " sleep 0.3 mousedown 1 sleep 0.3 mouseup 1 > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// The browser quits the program the normal way, with status 0: through its
// Quit button, and through Esc, which asks first (N keeps it running, Y quits).
TEST(HudJoin, BrowserQuitButtonAndEscEndTheProgramWithStatusZero) {
    if(!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    ASSERT_TRUE(fs::exists(nettest::runtime_path("korvid")));
    const std::string dir = make_runtime("quit");
    XServer x;
    ASSERT_TRUE(x.start(dir)) << "Xvfb did not start";
    const std::vector<std::string> env = {"ALSOFT_DRIVERS=null", "DISPLAY=" + x.display};
    {
        Child client;
        ASSERT_TRUE(client.start({nettest::runtime_path("korvid")}, dir, dir + "/client_console.log", env));
        ASSERT_TRUE(has(dir, true, "font texsize", 30.0)) << client_log(dir);
        // The Quit button ends the tab row at the top right of the 800 x 600 window.
        ASSERT_TRUE(click_at(x, client, 672, 13));
        EXPECT_EQ(client.wait_exit(20.0), 0) << client_log(dir);
        EXPECT_TRUE(has(dir, true, "Quitting", 1.0));
    }
    fs::remove_all(dir + "/logs");
    {
        Child client;
        ASSERT_TRUE(client.start({nettest::runtime_path("korvid")}, dir, dir + "/client_console.log", env));
        ASSERT_TRUE(has(dir, true, "font texsize", 30.0)) << client_log(dir);
        ASSERT_TRUE(keys(x, client, "Escape n"));
        EXPECT_EQ(client.wait_exit(2.0), -1) << "N answers the question without quitting";
        ASSERT_TRUE(keys(x, client, "Escape y"));
        EXPECT_EQ(client.wait_exit(20.0), 0) << client_log(dir);
    }
}

} // namespace
