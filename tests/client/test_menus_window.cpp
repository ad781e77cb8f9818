// SPDX-License-Identifier: GPL-3.0-or-later
// The menu screens in the real window under a private virtual X server, used
// as a new user would with xdotool: the server browser lists a local
// korvid-server from a test list service and from LAN discovery on
// 127.0.0.1 with its ping, the headers sort, typing filters, a click joins;
// the settings screen applies a change into config.ini; the controls screen
// rebinds a key that then works in game. Screenshots are compared with the
// references in tests/client/reference (KORVID_UPDATE_REFERENCES=1 rewrites
// them; a mismatch leaves NAME-actual.png beside the test).
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <lodepng.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/config.h"
#include "client/app.h"
#include "client/frameview.h"
#include "client/gamestate.h"
#include "client/hud_ingame.h"
#include "client/input.h"
#include "client/keys.h"
#include "client/network.h"
#include "client/screens.h"
#include "client/serverlist_frame.h"
#include "client/settings_screen.h"
#include "common/x_server.h"
#include "platform/window.h"
#include "render/font.h"
#include "render/meshbuffer.h"
#include "render/render.h"
#include "render/texture.h"
#include "services/http_fixture.h"
#include "services/server_process.h"
#include "services/services.h"
#include "sim/camera.h"
#include "world/chunk.h"
#include "world/map.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The client record of this file's suites: each test program file builds its own.
App app;

constexpr int W = 800;
constexpr int H = 600;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Everything the whole suite shares: the X server, the window, the list
// service, the game server and the browser services.
struct MenuWorld {
    PrivateXServer x;
    std::unique_ptr<services_test::HttpServer> http;
    std::unique_ptr<services_test::ServerProcess> server;
    uint16_t port = 0;
    std::string window_id;
    bool ready = false;
    std::string why;
};

MenuWorld& menu_world() {
    static MenuWorld w;
    return w;
}

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(("timeout 10 " + command + " 2>/dev/null").c_str(), "r");
    if(!p)
        return out;
    char buf[256];
    while(fgets(buf, sizeof(buf), p))
        out += buf;
    pclose(p);
    while(!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::string xdotool(const std::string& args) {
    return run("env DISPLAY=" + std::string(getenv("DISPLAY")) + " xdotool " + args);
}

// One client frame: the active screen drawn (background time fixed so that
// screenshots repeat), buffers swapped, events polled.
void frame(App& app) {
    glfwSetTime(0.0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    render_frame(RenderScene{&app.world, &app.chunks, false, &app.camera}, frameview_layers(app));
    network_update(app);
    window_update();
}

template <class Done>
bool frames_until(Done done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while(std::chrono::steady_clock::now() < end) {
        frame(app);
        if(done())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

void frames(int n) {
    for(int i = 0; i < n; i++) {
        frame(app);
        std::this_thread::sleep_for(5ms);
    }
}

// Where the active screen's last frame drew a text: its command's rectangle
// origin, or none.
std::optional<mu_Vec2> text_at(std::string_view text, int skip = 0) {
    if(!app.screen || !app.screen->ctx)
        return std::nullopt;
    MuCommandCursor cursor;
    while(const mu_Command* cmd = mu_next_command(app.screen->ctx, cursor))
        if(cmd->type == MuCommandType::Text && mu_command_text(app.screen->ctx, *cmd) == text && skip-- == 0)
            return cmd->pos;
    return std::nullopt;
}

bool shows(std::string_view text) {
    return text_at(text).has_value();
}

// The first filled rectangle drawn after the given text (a widget's frame).
std::optional<mu_Rect> rect_after(std::string_view text) {
    MuCommandCursor cursor;
    bool seen = false;
    while(const mu_Command* cmd = mu_next_command(app.screen->ctx, cursor)) {
        if(cmd->type == MuCommandType::Text && mu_command_text(app.screen->ctx, *cmd) == text)
            seen = true;
        else if(seen && cmd->type == MuCommandType::Rect)
            return cmd->rect;
    }
    return std::nullopt;
}

void move_to(int x, int y) {
    xdotool("mousemove --window " + menu_world().window_id + " " + std::to_string(x) + " " + std::to_string(y));
    frames(4);
}

// A left click as the toolkit needs it: hover, press and release in separate frames.
void click(int x, int y) {
    move_to(x, y);
    xdotool("mousedown 1");
    frames(4);
    xdotool("mouseup 1");
    frames(4);
}

bool click_text(std::string_view text, int skip = 0) {
    auto at = text_at(text, skip);
    if(!at)
        return false;
    click(at->x + 2, at->y + 4);
    return true;
}

// The pointer where it hovers nothing (left of the menu window).
void park_pointer() {
    move_to(5, H - 5);
}

std::vector<uint8_t> screenshot() {
    std::vector<uint8_t> gl(static_cast<size_t>(W) * H * 4), png(gl.size());
    // The back buffer of the frame just drawn again, without swapping it.
    glfwSetTime(0.0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    render_frame(RenderScene{&app.world, &app.chunks, false, &app.camera}, frameview_layers(app));
    render_read_pixels(W, H, gl.data());
    for(int y = 0; y < H; y++)
        std::copy_n(gl.data() + static_cast<size_t>(y) * W * 4, W * 4,
                    png.data() + static_cast<size_t>(H - 1 - y) * W * 4);
    for(size_t i = 3; i < png.size(); i += 4)
        png[i] = 255;
    return png;
}

// At most 0.5 % of the pixels may differ by more than 16 in a channel.
void expect_matches_reference(const char* name) {
    const std::vector<uint8_t> shot = screenshot();
    const std::string path = std::string(KORVID_SOURCE_DIR) + "/tests/client/reference/" + name + ".png";
    if(std::getenv("KORVID_UPDATE_REFERENCES")) {
        ASSERT_EQ(lodepng::encode(path, shot, W, H), 0u) << path;
        return;
    }
    std::vector<unsigned char> ref;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng::decode(ref, w, h, path), 0u) << "no reference " << path;
    ASSERT_EQ(w, unsigned(W));
    ASSERT_EQ(h, unsigned(H));
    size_t differing = 0;
    for(size_t i = 0; i < ref.size(); i += 4)
        for(int k = 0; k < 3; k++)
            if(std::abs(int(ref[i + k]) - int(shot[i + k])) > 16) {
                differing++;
                break;
            }
    if(differing > size_t(W) * H / 200)
        lodepng::encode(std::string(name) + "-actual.png", shot, W, H);
    EXPECT_LE(differing, size_t(W) * H / 200) << name << ": " << differing << " pixels differ";
}

std::string list_json(uint16_t port) {
    const std::string local = "zev://127.0.0.1:" + std::to_string(port);
    return "[{\"name\":\"Menu test server\",\"identifier\":\"" + local +
           "\",\"map\":\"generated\",\"game_mode\":\"ctf\",\"country\":\"DE\",\"players_current\":0,"
           "\"players_max\":12},"
           "{\"name\":\"Alpha tc\",\"identifier\":\"zev://127.0.0.2:1\",\"map\":\"zeta\",\"game_mode\":\"tc\","
           "\"country\":\"US\",\"players_current\":5,\"players_max\":32},"
           "{\"name\":\"Zulu arena\",\"identifier\":\"zev://127.0.0.3:1\",\"map\":\"arena\",\"game_mode\":\"ctf\","
           "\"country\":\"ZZ\",\"players_current\":32,\"players_max\":32}]";
}

std::vector<std::string> row_names() {
    std::lock_guard lock(app.services.list.lock);
    std::vector<std::string> names;
    for(const ServerEntry& e : app.services.list.entries)
        names.emplace_back(serverlist_text(e.name));
    return names;
}

void start_world(MenuWorld& w) {
    if(system("command -v xdotool >/dev/null") != 0 || !PrivateXServer::available()) {
        w.why = "Xvfb or xdotool missing";
        return;
    }
    // A private X server, unless an earlier test of this process opened the
    // window library on the display it was given.
    if(!glfwGetCurrentContext()) {
        if(!w.x.start(fs::current_path().string(), "xvfb_menus.log")) {
            w.why = "Xvfb did not start";
            return;
        }
        setenv("DISPLAY", w.x.display.c_str(), 1);
    }
    for(const char* assets : {"png", "fonts"})
        if(!fs::exists(assets))
            fs::create_directory_symlink(fs::path(KORVID_RUNTIME_DIR) / assets, assets);
    std::ofstream("config.ini", std::ios::binary) << "\r\n[client]\r\nlan_address = 127.0.0.1\r\n";
    config_defaults(settings);
    config_reload();
    input_install(app);
    window_create();
    window_load_gl();
    render_init();
    map_init(app.world);
    meshbuffer_init();
    font_init();
    network_init();
    texture_init();

    w.port = services_test::free_udp_port();
    w.server = std::make_unique<services_test::ServerProcess>(w.port, "Menu test server");
    if(!w.server->wait_ready()) {
        w.why = "korvid-server did not answer";
        return;
    }
    w.http = std::make_unique<services_test::HttpServer>();
    w.http->serve("/serverlist.json", services_test::http_response(list_json(w.port)));
    w.http->serve("/kd/version/", services_test::http_response("v0.1.5"));
    w.http->serve("/kd/news/", services_test::http_response("[]"));

    ServicesConfig sc;
    services_config_read(sc, config_entries.items);
    sc.list_host = w.http->base();
    sc.website = w.http->base();
    sc.ping.lan_address = "127.0.0.1"; // never a real broadcast here
    sc.ping.lan_port_first = w.port;
    sc.ping.lan_port_count = 1;
    sc.ping.clock = window_time;
    services_start(app.services, std::move(sc));
    menus_create_contexts(app.menus, settings.window_height);
    screen_change(app, &screen_serverlist);
    w.window_id = xdotool("search --sync --pid " + std::to_string(getpid()) + " --name \"Korvid v0.1.5\"");
    w.window_id = w.window_id.substr(0, w.window_id.find('\n'));
    if(w.window_id.empty()) {
        w.why = "no window found";
        return;
    }
    xdotool("windowfocus --sync " + w.window_id);
    w.ready = true;
}

class MenuScreens : public testing::Test {
  protected:
    static void SetUpTestSuite() { start_world(menu_world()); }
    static void TearDownTestSuite() {
        services_stop(app.services);
        network_disconnect(app);
        MenuWorld& w = menu_world();
        w.server.reset();
        w.http.reset();
    }
    void SetUp() override {
        if(!menu_world().ready)
            GTEST_SKIP() << menu_world().why;
        app.game.notice = Notice{}; // an earlier test's refused join leaves its dialog
        if(app.screen != &screen_serverlist)
            screen_change(app, &screen_serverlist);
        // The pointer enters the window before the first click of a case.
        park_pointer();
        frames(2);
    }
    // The list has the local server, found as LAN with a ping, and both public rows.
    static bool list_complete() {
        std::lock_guard lock(app.services.list.lock);
        const auto& rows = app.services.list.entries;
        bool lan = false;
        for(const ServerEntry& e : rows)
            lan |= serverlist_text(e.country) == "LAN" && e.ping >= 0;
        return lan && rows.size() == 3;
    }
    // Pings of the answering server vary from run to run: fixed for screenshots.
    static void fix_pings() {
        std::lock_guard lock(app.services.list.lock);
        for(ServerEntry& e : app.services.list.entries)
            if(e.ping >= 0)
                e.ping = 12;
    }
};

} // namespace

TEST_F(MenuScreens, BrowserListsTheLocalServerSortsAndFilters) {
    ASSERT_TRUE(frames_until(list_complete, 30)) << "rows: " << row_names().size();
    // One row per address: the LAN answer took over the listed row.
    EXPECT_EQ(row_names(), (std::vector<std::string>{"Menu test server", "Zulu arena", "Alpha tc"}))
        << "LAN first, then players descending";
    ASSERT_TRUE(frames_until([] { return shows("Menu test server") && shows("37 players on 3 servers"); }, 5));
    fix_pings();
    park_pointer();
    frames(3);
    expect_matches_reference("browser");

    // Each header re-sorts the list by its column (ties in no particular order).
    struct Sort {
        const char* header;
        std::function<bool(const ServerEntry&, const ServerEntry&)> before; // strict order of the column
    };
    const Sort sorts[] = {
        {"Name",
         [](const ServerEntry& a, const ServerEntry& b) { return serverlist_text(a.name) < serverlist_text(b.name); }},
        {"Map",
         [](const ServerEntry& a, const ServerEntry& b) { return serverlist_text(a.map) < serverlist_text(b.map); }},
        {"Mode", [](const ServerEntry& a,
                    const ServerEntry& b) { return serverlist_text(a.game_mode) < serverlist_text(b.game_mode); }},
        {"Players", [](const ServerEntry& a, const ServerEntry& b) { return a.players_current > b.players_current; }},
        {"Ping", [](const ServerEntry& a, const ServerEntry& b) { return a.ping < b.ping; }},
    };
    for(const Sort& s : sorts) {
        SCOPED_TRACE(s.header);
        ASSERT_TRUE(click_text(s.header));
        std::lock_guard lock(app.services.list.lock);
        const auto& rows = app.services.list.entries;
        EXPECT_EQ(rows.size(), 3u);
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), s.before));
    }
    EXPECT_EQ(row_names().back(), "Menu test server") << "by ping the answered server comes after the unanswered";

    // Typing into the address box filters the rows (case matters).
    auto join_at = text_at("Join");
    ASSERT_TRUE(join_at);
    click(join_at->x - 60, join_at->y + 4);
    xdotool("type --delay 20 Zulu");
    ASSERT_TRUE(frames_until([] { return shows("Zulu") && !shows("Alpha tc"); }, 5));
    EXPECT_TRUE(shows("Zulu arena"));
    EXPECT_FALSE(shows("Menu test server"));
    for(int i = 0; i < 4; i++) {
        xdotool("key BackSpace"); // one deletion per frame
        frames(2);
    }
    ASSERT_TRUE(frames_until([] { return shows("Alpha tc") && shows("Menu test server"); }, 5));
}

TEST_F(MenuScreens, AClickOnARowJoinsAndARefusedAddressShowsItsDialog) {
    ASSERT_TRUE(frames_until([] { return list_complete() && shows("Menu test server"); }, 30));
    park_pointer();
    frames(3);
    // A click on the local server's name joins it: the in-game screen opens.
    ASSERT_TRUE(click_text("Menu test server"));
    ASSERT_TRUE(frames_until([] { return app.screen == &screen_ingame; }, 20));
    EXPECT_TRUE(app.network.connected);
    EXPECT_EQ(xdotool("getwindowname " + menu_world().window_id), "Korvid v0.1.5 - Menu test server");

    // Back in the browser the connection is ended; a refused address shows its dialog.
    screen_change(app, &screen_serverlist);
    EXPECT_FALSE(app.network.connected);
    frames(3);
    auto join_at = text_at("Join");
    ASSERT_TRUE(join_at);
    click(join_at->x - 60, join_at->y + 4);
    xdotool("type --delay 20 zev://127.0.0.1:" + std::to_string(services_test::free_udp_port()));
    frames(3);
    xdotool("key Return");
    ASSERT_TRUE(frames_until([] { return shows("Disconnected from server"); }, 30));
    EXPECT_EQ(app.screen, &screen_serverlist);
    EXPECT_TRUE(shows("Reason:"));
}

TEST_F(MenuScreens, SettingsScreenAppliesAChangeIntoConfigIni) {
    frames(3);
    ASSERT_TRUE(click_text("Settings"));
    ASSERT_EQ(app.screen, &screen_settings);
    ASSERT_TRUE(click_text("All settings"));
    ASSERT_TRUE(frames_until([] { return shows("Show fps"); }, 5));
    park_pointer();
    expect_matches_reference("settings");

    ASSERT_EQ(settings.show_fps, 0);
    auto box = rect_after("Show fps");
    ASSERT_TRUE(box);
    click(box->x + box->w / 2, box->y + box->h / 2);
    EXPECT_EQ(settings_tmp.show_fps, 1);
    EXPECT_EQ(settings.show_fps, 0) << "only the edited copy until applied";
    ASSERT_TRUE(click_text("Apply changes"));
    EXPECT_EQ(settings.show_fps, 1);
    EXPECT_NE(slurp("config.ini").find("show_fps                       = 1\r\n"), std::string::npos)
        << slurp("config.ini");
}

TEST_F(MenuScreens, ControlsScreenRebindsAKeyThatWorksInGame) {
    frames(3);
    ASSERT_TRUE(click_text("Controls"));
    ASSERT_EQ(app.screen, &screen_controls);
    ASSERT_TRUE(click_text("Movement"));
    ASSERT_TRUE(frames_until([] { return shows("Jump"); }, 5));
    park_pointer();
    expect_matches_reference("controls");

    // The key button of "Jump" shows Space; clicking it waits for a key.
    auto jump = text_at("Jump");
    ASSERT_TRUE(jump);
    std::optional<mu_Vec2> space;
    for(int skip = 0; skip < 8 && !space; skip++) {
        auto at = text_at("Space", skip);
        if(!at)
            break;
        if(std::abs(at->y - jump->y) < 4)
            space = at;
    }
    ASSERT_TRUE(space);
    click(space->x + 2, space->y + 4);
    xdotool("key f");
    frames(4);
    EXPECT_NE(slurp("config.ini").find("jump                           = 70\r\n"), std::string::npos)
        << slurp("config.ini");
    EXPECT_TRUE(shows("Reset"));

    // In game the new key jumps.
    screen_change(app, &screen_ingame);
    xdotool("keydown f");
    EXPECT_TRUE(frames_until([] { return key_state[ACTION_JUMP] == 1; }, 5));
    xdotool("keyup f");
    EXPECT_TRUE(frames_until([] { return key_state[ACTION_JUMP] == 0; }, 5));

    screen_change(app, &screen_controls);
    frames(2);
    ASSERT_TRUE(click_text("Movement"));
    ASSERT_TRUE(click_text("Reset"));
    EXPECT_NE(slurp("config.ini").find("jump                           = 32\r\n"), std::string::npos);
}

// Check boxes in both states and a help popup opened at the right edge,
// moved inside the window instead of cut off.
TEST_F(MenuScreens, SettingsCheckBoxesAndAHelpPopupAtTheRightEdge) {
    frames(3);
    ASSERT_TRUE(click_text("Settings"));
    ASSERT_TRUE(click_text("All settings"));
    ASSERT_TRUE(frames_until([] { return shows("Camera FOV"); }, 5));
    EXPECT_EQ(settings_tmp.show_news, 1) << "one box checked";
    EXPECT_EQ(settings_tmp.fullscreen, 0) << "one left empty";
    auto fov = text_at("Camera FOV");
    ASSERT_TRUE(fov);
    // The "?" of the row sits at the right end of the menu window.
    std::optional<mu_Vec2> help;
    for(int skip = 0; skip < 30 && !help; skip++) {
        auto at = text_at("?", skip);
        if(!at)
            break;
        if(std::abs(at->y - fov->y) < 4)
            help = at;
    }
    ASSERT_TRUE(help);
    click(help->x + 2, help->y + 4);
    frames(4); // the popup takes its size in its first frame
    move_to(help->x + 2, help->y + 4);
    bool popup_text = false;
    MuCommandCursor cursor;
    while(const mu_Command* cmd = mu_next_command(app.screen->ctx, cursor)) {
        if(cmd->type != MuCommandType::Text)
            continue;
        const std::string_view text = mu_command_text(app.screen->ctx, *cmd);
        if(text.starts_with("Field of View")) {
            popup_text = true;
            EXPECT_GE(cmd->pos.x, 0);
            EXPECT_LE(cmd->pos.x + menu_text_width(app.screen->ctx, text), W) << "the help text stays in the window";
        }
    }
    EXPECT_TRUE(popup_text) << "the help popup is open";
    expect_matches_reference("settings_help");
    screen_change(app, &screen_serverlist);
}

// From a running game the settings key opens the settings over it: the
// connection stays, the mouse sensitivity changes, and Esc goes back to the
// game, still connected.
TEST_F(MenuScreens, SettingsOverTheRunningGameKeepTheConnection) {
    ASSERT_TRUE(frames_until([] { return list_complete() && shows("Menu test server"); }, 30));
    park_pointer();
    frames(3);
    ASSERT_TRUE(click_text("Menu test server"));
    ASSERT_TRUE(frames_until([] { return app.screen == &screen_ingame; }, 20));
    ASSERT_TRUE(frames_until([] { return app.network.joined || app.hud.menu == HudMenu::TEAM; }, 30));
    xdotool("key F10");
    ASSERT_TRUE(frames_until([] { return app.screen == &screen_settings; }, 5));
    frames(2);
    EXPECT_TRUE(app.menus.over_game);
    EXPECT_TRUE(screen_settings.render_world) << "the world goes on behind the menu";
    EXPECT_TRUE(shows("Game")) << "the first tab goes back to the game";
    EXPECT_FALSE(shows("Servers"));
    park_pointer();
    expect_matches_reference("settings_over_game");

    ASSERT_TRUE(click_text("All settings"));
    ASSERT_TRUE(frames_until([] { return shows("Mouse sensitivity"); }, 5));
    auto field = rect_after("Mouse sensitivity");
    ASSERT_TRUE(field);
    xdotool("keydown shift");
    click(field->x + field->w / 2, field->y + field->h / 2);
    xdotool("keyup shift");
    for(int i = 0; i < 8; i++) {
        xdotool("key BackSpace");
        frames(2);
    }
    xdotool("type --delay 30 7.5");
    frames(3);
    xdotool("key Return");
    frames(3);
    EXPECT_FLOAT_EQ(settings_tmp.mouse_sensitivity, 7.5F);
    ASSERT_TRUE(click_text("Apply changes"));
    EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 7.5F);
    EXPECT_TRUE(app.network.connected) << "applying keeps the connection";

    // A while in the menu: packets keep coming, the connection holds.
    frames(60);
    EXPECT_TRUE(app.network.connected);
    xdotool("key Escape");
    ASSERT_TRUE(frames_until([] { return app.screen == &screen_ingame; }, 5));
    EXPECT_FALSE(app.menus.over_game);
    EXPECT_FALSE(screen_settings.render_world);
    EXPECT_TRUE(app.network.connected) << "back in the same game";
    EXPECT_EQ(window_mousemode(), MouseMode::Captured);
    screen_change(app, &screen_serverlist);
    EXPECT_FALSE(app.network.connected);
}

// The browser's Quit button and its Esc question close the window, which
// ends the main loop the normal way.
TEST_F(MenuScreens, BrowserQuitButtonAndEscQuestion) {
    frames(3);
    ASSERT_TRUE(shows("Quit"));
    xdotool("key Escape");
    ASSERT_TRUE(frames_until([] { return shows("Quit Korvid?"); }, 5));
    ASSERT_TRUE(click_text("Cancel"));
    EXPECT_FALSE(app.menus.quit_asked);
    EXPECT_FALSE(glfwWindowShouldClose(window_handle()));
    ASSERT_TRUE(click_text("Quit"));
    EXPECT_TRUE(glfwWindowShouldClose(window_handle()));
    glfwSetWindowShouldClose(window_handle(), GLFW_FALSE); // the other cases go on
}

namespace {

std::string base64(const std::vector<unsigned char>& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for(size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(bytes[i]) << 16;
        if(i + 1 < bytes.size())
            n |= uint32_t(bytes[i + 1]) << 8;
        if(i + 2 < bytes.size())
            n |= bytes[i + 2];
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// The rectangle of the first icon command with this id.
std::optional<mu_Rect> icon_rect(int id) {
    MuCommandCursor cursor;
    while(const mu_Command* cmd = mu_next_command(app.screen->ctx, cursor))
        if(cmd->type == MuCommandType::Icon && cmd->icon == id)
            return cmd->rect;
    return std::nullopt;
}

} // namespace

TEST_F(MenuScreens, UpdateDialogAndANewsTileThatJoins) {
    // A 16 x 8 picture: left half orange, right half blue.
    std::vector<unsigned char> pixels;
    for(int y = 0; y < 8; y++)
        for(int x = 0; x < 16; x++)
            for(unsigned char c :
                x < 8 ? std::vector<unsigned char>{255, 128, 0, 255} : std::vector<unsigned char>{0, 64, 255, 255})
                pixels.push_back(c);
    std::vector<unsigned char> png;
    ASSERT_EQ(lodepng::encode(png, pixels, 16, 8), 0u);
    MenuWorld& w = menu_world();
    const std::string url = "zev://127.0.0.1:" + std::to_string(w.port);
    w.http->serve("/kd/version/", services_test::http_response("v0.2.0"));
    w.http->serve("/kd/news/", services_test::http_response("[{\"caption\":\"Play on LAN\",\"url\":\"" + url +
                                                            "\",\"tilesize\":2,\"color\":65535,\"image\":\"" +
                                                            base64(png) + "\"}]"));
    app.services.news_fetched = false; // an earlier test of this process may have fetched the news
    screen_change(app, &screen_serverlist);
    ASSERT_TRUE(frames_until(
        [] { return shows("NEW CLIENT VERSION AVAILABLE!") && shows("Play on LAN") && shows("Menu test server"); },
        20));
    ASSERT_EQ(app.menus.browser.news_pictures.size(), 1u);
    EXPECT_NE(app.menus.browser.news_pictures[0].texture_id, 0u);
    ASSERT_TRUE(icon_rect(32)) << "the news picture is drawn as icon 32";
    fix_pings();
    // The website named in the dialog is the fixture's, on a port of the day: a fixed one for the picture.
    const std::string website = app.services.config.website;
    app.services.config.website = "http://127.0.0.1:32880";
    park_pointer();
    frames(3);
    expect_matches_reference("browser_update");
    app.services.config.website = website;

    ASSERT_TRUE(click_text("Close"));
    frames(2);
    EXPECT_FALSE(shows("NEW CLIENT VERSION AVAILABLE!"));

    // The tile's zev:// link joins that server.
    auto tile = icon_rect(32);
    ASSERT_TRUE(tile);
    click(tile->x + tile->w / 2, tile->y + tile->h / 2);
    ASSERT_TRUE(frames_until([] { return app.screen == &screen_ingame; }, 20));
    EXPECT_TRUE(app.network.connected);
    EXPECT_EQ(xdotool("getwindowname " + w.window_id), "Korvid v0.1.5 - Play on LAN");
    screen_change(app, &screen_serverlist);
    w.http->serve("/kd/version/", services_test::http_response("v0.1.5"));
}

TEST_F(MenuScreens, RefreshRunsTheOpeningAgain) {
    ASSERT_TRUE(frames_until([] { return list_complete() && !app.services.list_request; }, 30));
    auto join_at = text_at("Join");
    ASSERT_TRUE(join_at);
    click(join_at->x - 60, join_at->y + 4);
    xdotool("type --delay 20 abc");
    ASSERT_TRUE(frames_until([] { return std::string(app.menus.browser.address.data()) == "abc"; }, 5));
    ASSERT_TRUE(click_text("Refresh"));
    EXPECT_STREQ(app.menus.browser.address.data(), "") << "the opening empties the address";
    // The list is fetched again; the server found on the LAN stays listed meanwhile.
    ASSERT_TRUE(frames_until([] { return list_complete() && !app.services.list_request; }, 30));
    EXPECT_TRUE(shows("Menu test server"));

    // While the list request still runs, "Refresh" does nothing.
    MenuWorld& w = menu_world();
    services_test::Canned silent;
    silent.silent = true;
    w.http->serve("/serverlist.json", silent);
    screen_change(app, &screen_serverlist);
    frames(3);
    ASSERT_TRUE(app.services.list_request);
    join_at = text_at("Join");
    ASSERT_TRUE(join_at);
    click(join_at->x - 60, join_at->y + 4);
    xdotool("type --delay 20 abc");
    ASSERT_TRUE(frames_until([] { return std::string(app.menus.browser.address.data()) == "abc"; }, 5));
    ASSERT_TRUE(click_text("Refresh"));
    EXPECT_STREQ(app.menus.browser.address.data(), "abc");
    w.http->serve("/serverlist.json", services_test::http_response(list_json(w.port)));
    screen_change(app, &screen_serverlist);
}

TEST_F(MenuScreens, ALongListScrollsToItsLastRow) {
    std::vector<ServerEntry> rows(200);
    for(size_t i = 0; i < rows.size(); i++) {
        char name[32];
        snprintf(name, sizeof name, "Row %03zu", i);
        serverlist_copy_text(rows[i].name, name);
        snprintf(name, sizeof name, "zev://127.0.0.9:%zu", 1000 + i);
        serverlist_copy_text(rows[i].identifier, name);
        rows[i].players_current = 1;
        rows[i].players_max = 2;
    }
    ASSERT_TRUE(frames_until([] { return list_complete() && !app.services.list_request; }, 30));
    serverlist_install(app.services.list, rows);
    serverlist_sort(app.services.list, ServerSort::Name);
    ASSERT_TRUE(frames_until([] { return shows("Row 000"); }, 5));
    EXPECT_FALSE(shows("Row 199")) << "rows below the panel are not drawn";
    auto first = text_at("Row 000");
    ASSERT_TRUE(first);
    move_to(first->x + 20, first->y + 40);
    for(int i = 0; i < 10 && !shows("Row 199"); i++) {
        xdotool("click --repeat 20 5");
        frames(3);
    }
    EXPECT_TRUE(shows("Row 199"));
    EXPECT_FALSE(shows("Row 000"));
    screen_change(app, &screen_serverlist); // the real list again
}
