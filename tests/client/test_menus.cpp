// SPDX-License-Identifier: GPL-3.0-or-later
// The menu screens' rules without a window: which rows the browser shows and
// how (filter, dimming, ping colours, flags, texts), what a join may open,
// the settings widgets and "Apply changes" writing config.ini, key capture on
// the controls screen, and LAN discovery kept on loopback by the config.ini
// that the play script and the tests run the client with.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/config.h"
#include "client/app.h"
#include "client/controls_screen.h"
#include "client/input.h"
#include "client/screens.h"
#include "client/serverlist.h"
#include "client/serverlist_frame.h"
#include "client/serverlist_rows.h"
#include "client/settings_screen.h"
#include "common/loopback_config.h"
#include "services/services.h"

namespace fs = std::filesystem;

namespace {

// The client record of this file's suites: each test program file builds its own.
App app;

// The ping defaults to -1, which the browser shows as "?", and the country to "US", so a test
// names only the columns it is about.
ServerEntry entry(const char* name, const char* id, const char* map, const char* mode, int current, int max,
                  int ping = -1, const char* country = "US") {
    ServerEntry e;
    serverlist_copy_text(e.name, name);
    serverlist_copy_text(e.identifier, id);
    serverlist_copy_text(e.map, map);
    serverlist_copy_text(e.game_mode, mode);
    serverlist_copy_text(e.country, country);
    e.players_current = current;
    e.players_max = max;
    e.ping = ping;
    return e;
}

// Opens in binary mode so that "\r\n" arrives unchanged; the exact comparisons of config.ini below
// depend on it. A file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Turns a colour into ints in the order red, green, blue, alpha, so that gtest can compare it in
// one step and print the channels as numbers.
std::vector<int> rgba(mu_Color c) {
    return {c.r, c.g, c.b, c.a};
}

// Compares the label's characters, not its pointer, and returns a pointer into the registry
// itself, which holds only while the items are not moved. An unknown label gives null.
SettingEntry* registry_entry(const char* label) {
    for(SettingEntry& e : settings_registry.items)
        if(std::string(e.label) == label)
            return &e;
    return nullptr;
}

// Returns a position, not the binding, because the controls screen's state refers to bindings by
// index. -1 means no such action, which is also the state's value for "nothing awaits a key", so
// callers must check it before use.
int binding_index(int action) {
    for(size_t i = 0; i < key_bindings.items.size(); i++)
        if(key_bindings.items[i].action == action)
            return static_cast<int>(i);
    return -1;
}

} // namespace

TEST(ServerRows, FlagsByBinarySearchOverTheCountryCodes) {
    struct Case {
        const char* country;
        int icon;
    };
    // A flag's icon is 64 plus the position of its code in the sorted table, so "AD" at position 0
    // gives 64. "LAN" has its own place between "LA" (125) and "LB" (127). Whatever is not found
    // gives 63, one below the first flag: lower case is not folded and "USA" is not cut down to
    // "US".
    const Case cases[] = {
        {"AD", 64},       {"ZW", 64 + 250}, {"LAN", 64 + 126}, {"LA", 64 + 125}, {"LB", 64 + 127},
        {"US", 64 + 232}, {"ZZ", 63},       {"", 63},          {"us", 63},       {"USA", 63},
    };
    for(const Case& c : cases)
        EXPECT_EQ(serverlist_flag_icon(c.country), c.icon) << c.country;
    // Every code finds its own cell.
    const auto& codes = serverlist_countries();
    // A binary search misses codes that stand out of order, and two equal codes could not both
    // give their own position, so this loop also guards the order and uniqueness of the table.
    for(size_t i = 0; i < codes.size(); i++)
        EXPECT_EQ(serverlist_flag_icon(codes[i]), 64 + static_cast<int>(i)) << codes[i];
}

// A server listed without a country gets the LAN mark when its address is
// on this machine or a private network; otherwise the flags stay as coded.
TEST(ServerRows, RowsWithoutACountryOnPrivateAddressesShowTheLanMark) {
    const int lan = serverlist_flag_icon("LAN");
    struct Case {
        const char* id;
        const char* country;
        int icon;
    };
    const Case cases[] = {
        {"zev://127.0.0.1:32887", "", lan},    {"zev://10.1.2.3:32887", "", lan},
        {"zev://172.16.0.9:32887", "", lan},   {"zev://172.31.255.1:32887", "", lan},
        {"zev://192.168.1.20:32887", "", lan}, {"zev://169.254.3.4:32887", "", lan},
        {"zev://172.32.0.1:32887", "", 63},    {"zev://8.8.8.8:32887", "", 63},
        {"zev://192.169.0.1:32887", "", 63},   {"not an address", "", 63},
        {"zev://127.0.0.1:32887", "ZZ", 63},   {"zev://127.0.0.1:32887", "DE", serverlist_flag_icon("DE")},
        {"zev://8.8.8.8:32887", "LAN", lan},
    };
    for(const Case& c : cases) {
        const ServerEntry e = entry("s", c.id, "m", "ctf", 1, 8, -1, c.country);
        EXPECT_EQ(serverlist_row_flag_icon(e), c.icon) << c.id << " " << c.country;
    }
}

TEST(ServerRows, FilterIsAByteExactSubstringOfNameIdentifierMapOrMode) {
    const ServerEntry e = entry("Best CTF server", "zev://127.0.0.1:32887", "hallway", "ctf", 5, 32);
    struct Case {
        const char* filter;
        bool shown;
    };
    // "CTF" matches only through the name and "ctf" only through the mode, while "Ctf" occurs in
    // neither, which shows that case is not folded. "server " fails because the name ends right
    // after "server": a trailing space in the filter counts and is not trimmed.
    const Case cases[] = {
        {"", true},     {"ctf", true}, {"CTF", true}, {"Ctf", false}, {"127.0.0.1", true},
        {"hall", true}, {"tf", true},  {"zev", true}, {"x", false},   {"server ", false},
    };
    for(const Case& c : cases)
        EXPECT_EQ(serverlist_row_shown(e, c.filter), c.shown) << "'" << c.filter << "'";
}

TEST(ServerRows, EmptyAndFullServersAreDimmedAndPingsColoured) {
    // Level 2 is dimmed and 1 is normal. A row is dimmed when nobody plays, when it is full (32 of
    // 32), or when the player count is -1, for unknown.
    EXPECT_EQ(serverlist_dim(entry("a", "", "", "", 0, 32)), 2);
    EXPECT_EQ(serverlist_dim(entry("a", "", "", "", 32, 32)), 2);
    EXPECT_EQ(serverlist_dim(entry("a", "", "", "", 5, 32)), 1);
    EXPECT_EQ(serverlist_dim(entry("a", "", "", "", -1, 32)), 2);
    EXPECT_EQ(rgba(serverlist_text_color(1)), (std::vector<int>{230, 230, 230, 255}));
    EXPECT_EQ(rgba(serverlist_text_color(2)), (std::vector<int>{115, 115, 115, 255}));

    struct Case {
        int ping, dim;
        std::vector<int> color;
    };
    // The values sit on both sides of each limit: 109 is still green, 110 turns yellow, 199 is
    // still yellow and 200 turns red. Dim level 2 halves the colour channels in whole numbers, 255
    // to 127, and leaves alpha at 255.
    const Case cases[] = {
        {0, 1, {0, 255, 0, 255}},     {109, 1, {0, 255, 0, 255}},  {110, 1, {255, 255, 0, 255}},
        {199, 1, {255, 255, 0, 255}}, {200, 1, {255, 0, 0, 255}},  {109, 2, {0, 127, 0, 255}},
        {150, 2, {127, 127, 0, 255}}, {5000, 2, {127, 0, 0, 255}},
    };
    for(const Case& c : cases)
        EXPECT_EQ(rgba(serverlist_ping_color(c.ping, c.dim)), c.color) << c.ping << " dim " << c.dim;
}

TEST(ServerRows, CellTextsAndTitles) {
    EXPECT_EQ(serverlist_players_text(entry("a", "", "", "", 5, 32)), "5/32");
    // -1 stands for an unknown value in both the player count and the ping, and must show as "-"
    // or "?" and not as a number.
    EXPECT_EQ(serverlist_players_text(entry("a", "", "", "", -1, 32)), "-");
    EXPECT_EQ(serverlist_ping_text(entry("a", "", "", "", 0, 0, 109)), "109ms");
    EXPECT_EQ(serverlist_ping_text(entry("a", "", "", "", 0, 0, -1)), "?");
    EXPECT_EQ(serverlist_summary_text(7, 3), "7 players on 3 servers");
    EXPECT_EQ(serverlist_summary_text(0, 0), "No servers");
    EXPECT_EQ(serverlist_title(""), "Korvid v0.1.5");
    EXPECT_EQ(serverlist_title("vxl/map.vxl"), "Korvid v0.1.5 - vxl/map.vxl");
}

TEST(ServerJoin, OnlyTheAddressBoxMayNameAFileAndOnlyWebLinksAreOpened) {
    config_defaults(settings);
    config_reload_from("");
    screen_change(app, &screen_ingame);
    Screen* before = &screen_ingame;
    std::ofstream("not_a_map.vxl", std::ios::binary) << "garbage";
    // A list row or a news link naming a local file is a server address,
    // never a file: the connection refuses it for its missing "zev://".
    for(JoinFrom from : {JoinFrom::ListRow, JoinFrom::NewsLink}) {
        EXPECT_FALSE(serverlist_join(app, "not_a_map.vxl", "name", from));
        EXPECT_EQ(app.screen, before);
    }
    // From the address box a file that is not a VXL map is refused and the game is not entered.
    screen_change(app, &screen_settings);
    EXPECT_FALSE(serverlist_join(app, "not_a_map.vxl", "", JoinFrom::AddressBox));
    EXPECT_EQ(app.screen, &screen_settings);
    // A directory is not a map file either; "ctf" fails at once without "zev://".
    fs::create_directories("a_folder");
    EXPECT_FALSE(serverlist_join(app, "a_folder", "", JoinFrom::AddressBox));
    EXPECT_FALSE(serverlist_join(app, "ctf", "", JoinFrom::AddressBox));
    EXPECT_EQ(app.screen, &screen_settings);

    for(const char* url : {"file:///etc/passwd", "javascript:alert(1)", "zev://127.0.0.1:32887", "",
                           "HTTP://127.0.0.1/", "httpx://a", "-h"})
        EXPECT_FALSE(serverlist_open_url(url)) << url;
    screen_change(app, &screen_ingame);
}

TEST(SettingsScreen, WidgetChosenByTypeAndLimits) {
    config_defaults(settings);
    config_reload_from("");
    struct Case {
        const char* label;
        SettingWidget widget;
    };
    // The number type alone does not decide: "Mouse sensitivity" gets a number box and "Camera
    // FOV" a slider, though both are handled as floats.
    const Case cases[] = {
        {"Name", SettingWidget::Text},
        {"Mouse sensitivity", SettingWidget::FloatNumber},
        {"Camera FOV", SettingWidget::FloatSlider},
        {"Volume", SettingWidget::IntSlider},
        {"Game width", SettingWidget::Preset},
        {"V-Sync", SettingWidget::Preset},
        {"Fullscreen", SettingWidget::Check},
        {"Multisamples", SettingWidget::Preset},
        {"Show news", SettingWidget::Check},
    };
    for(const Case& c : cases) {
        const SettingEntry* e = registry_entry(c.label);
        // An assertion that ends the test, because the next line dereferences the entry.
        ASSERT_NE(e, nullptr) << c.label;
        EXPECT_EQ(settings_widget(*e), c.widget) << c.label;
    }
    // None of the labels above leads to the Count widget, so a hand-made entry does: an int with
    // no upper bound and no presets set.
    SettingEntry count{};
    count.type = SETTINGS_TYPE_INT;
    count.max = SETTINGS_UNBOUNDED;
    EXPECT_EQ(settings_widget(count), SettingWidget::Count);
}

TEST(SettingsScreen, PresetSliderAndNumberRules) {
    config_defaults(settings);
    config_reload_from("");
    const SettingEntry& width = *registry_entry("Game width");
    struct Case {
        int32_t value;
        int index;
    };
    // The index is that of the largest preset not above the value: 900 falls back to 854 (index
    // 2), and 853 to the preset before it. Values below the first preset, such as 100, give index
    // 0, and values above the last, such as 5000, give index 6.
    const Case cases[] = {{900, 2}, {854, 2}, {853, 1}, {100, 0}, {640, 0}, {5000, 6}, {3840, 6}};
    for(const Case& c : cases)
        EXPECT_EQ(settings_preset_index(width, c.value), c.index) << c.value;
    // A slider position is rounded to the nearest index and then held within the table: 5.6
    // becomes 6 (3840), 2.4 becomes 2 (854), -3 becomes 0 and 99 becomes 6.
    EXPECT_EQ(settings_preset_at(width, 6.0F), 3840);
    EXPECT_EQ(settings_preset_at(width, 5.6F), 3840);
    EXPECT_EQ(settings_preset_at(width, 2.4F), 854);
    EXPECT_EQ(settings_preset_at(width, -3.0F), 640);
    EXPECT_EQ(settings_preset_at(width, 99.0F), 3840);
    // Converting NaN to an integer is undefined in C++, so it must be caught before the rounding;
    // it gives the first preset.
    EXPECT_EQ(settings_preset_at(width, std::numeric_limits<float>::quiet_NaN()), 640);

    // Preset texts come from the entry's formatter; V-Sync 1 shows preset 1's text.
    const SettingEntry& vsync = *registry_entry("V-Sync");
    EXPECT_EQ(settings_preset_index(vsync, 1), 1);
    EXPECT_EQ(settings_preset_index(vsync, 144), 4);
    std::vector<std::string> texts;
    for(int i = 0; i < vsync.preset_count; i++)
        texts.push_back(settings_preset_text(vsync, i));
    // Compares neighbours only, so that one step of the slider visibly changes the text.
    for(size_t i = 1; i < texts.size(); i++)
        EXPECT_NE(texts[i], texts[i - 1]) << "each preset has its own text";
    EXPECT_EQ(settings_preset_text(vsync, 99), texts.back()) << "an index past the end shows the last preset";

    struct CountCase {
        float typed;
        int32_t value;
    };
    // Halves round up (3.5 gives 4) and negatives become 0. A finite number too big for the type,
    // such as 1e20, stops at the largest int32, whereas infinity and NaN count as no number and
    // give 0.
    const CountCase counts[] = {{3.4F, 3},
                                {3.5F, 4},
                                {0.0F, 0},
                                {-7.0F, 0},
                                {0.4F, 0},
                                {1e20F, 2147483647},
                                {std::numeric_limits<float>::infinity(), 0},
                                {std::numeric_limits<float>::quiet_NaN(), 0}};
    for(const CountCase& c : counts)
        EXPECT_EQ(settings_count_value(c.typed), c.value) << c.typed;
    SettingEntry sens{};
    sens.min = 0;
    // A typed float is raised to the entry's minimum, so -2.5 becomes 0, while 2.5 comes back
    // without rounding.
    EXPECT_EQ(settings_float_number_value(sens, -2.5F), 0.0F);
    EXPECT_EQ(settings_float_number_value(sens, 2.5F), 2.5F);
}

TEST(SettingsScreen, ApplyWritesTheEditedCopyToConfigIni) {
    const std::string original = "\r\n[client]\r\nname = Someone\r\nvol = 10\r\nshow_news = 1\r\n"
                                 "lan_address = 127.0.0.1\r\n[controls]\r\njump = 32\r\n";
    std::ofstream("config.ini", std::ios::binary) << original;
    config_defaults(settings);
    config_reload();
    screen_change(app, &screen_settings); // entering copies the live settings
    ASSERT_TRUE(config_save());
    const std::string before = slurp("config.ini");

    // Leaving without "Apply changes" loses the edit: the next entry copies again.
    settings_tmp.show_news = 0;
    screen_change(app, &screen_serverlist);
    screen_change(app, &screen_settings);
    EXPECT_EQ(settings_tmp.show_news, 1);
    EXPECT_EQ(settings.show_news, 1);
    EXPECT_EQ(slurp("config.ini"), before);

    settings_tmp.volume = 3;
    ASSERT_TRUE(settings_apply(app));
    EXPECT_EQ(settings.volume, 3);
    const std::string after = slurp("config.ini");
    // Byte for byte the same file except the one value.
    const std::string old_line = "vol                            = 10\r\n";
    const std::string new_line = "vol                            = 3\r\n";
    ASSERT_NE(before.find(old_line), std::string::npos) << before;
    std::string expected = before;
    expected.replace(expected.find(old_line), old_line.size(), new_line);
    EXPECT_EQ(after, expected);
    EXPECT_NE(after.find("lan_address"), std::string::npos) << "unknown keys stay";
    screen_change(app, &screen_ingame);
}

TEST(ControlsScreen, KeyCaptureResetAndUnknownKeys) {
    std::ofstream("config.ini", std::ios::binary) << "\r\n[client]\r\nlan_address = 127.0.0.1\r\n";
    config_defaults(settings);
    config_reload();
    screen_change(app, &screen_controls);
    const int jump = binding_index(ACTION_JUMP);
    ASSERT_GE(jump, 0);
    KeyBinding& b = key_bindings.items[static_cast<size_t>(jump)];
    ASSERT_EQ(b.key, GLFW_KEY_SPACE);
    ControlsState& state = app.menus.controls;
    EXPECT_EQ(state.awaiting, -1) << "entering the screen: nothing awaits a key";

    // Keys while nothing awaits are ignored.
    screen_controls.input_keyboard(app, 0, 1, 0, GLFW_KEY_G);
    EXPECT_EQ(b.key, GLFW_KEY_SPACE);

    // Clicking twice leaves nothing waiting.
    controls_click(state, jump);
    controls_click(state, jump);
    EXPECT_EQ(state.awaiting, -1);

    controls_click(state, jump);
    // A key the platform cannot name (-1) is not bound and not written.
    screen_controls.input_keyboard(app, 0, 1, 0, GLFW_KEY_UNKNOWN);
    EXPECT_EQ(b.key, GLFW_KEY_SPACE);
    EXPECT_EQ(state.awaiting, jump) << "still waiting for a real key";
    EXPECT_EQ(slurp("config.ini").find("-1"), std::string::npos);

    screen_controls.input_keyboard(app, 0, 1, 0, GLFW_KEY_F);
    EXPECT_EQ(b.key, GLFW_KEY_F);
    EXPECT_EQ(state.awaiting, -1);
    EXPECT_NE(slurp("config.ini").find("jump                           = 70\r\n"), std::string::npos)
        << slurp("config.ini");

    EXPECT_TRUE(controls_reset(b));
    EXPECT_EQ(b.key, GLFW_KEY_SPACE);
    EXPECT_FALSE(controls_reset(b)) << "already the default";

    // An index past the table stops waiting without touching anything.
    state.awaiting = 100000;
    EXPECT_FALSE(controls_take_key(state, key_bindings.items, GLFW_KEY_F));
    EXPECT_EQ(state.awaiting, -1);
    screen_change(app, &screen_ingame);
}

TEST(LoopbackConfig, EveryConfigTheClientRunsWithHereKeepsDiscoveryOnLoopback) {
    struct Case {
        const char* name;
        const char* text; // null: no file
    };
    // Each case is a different way for a file to lack a single loopback address under [client].
    // "no client section" also ends without a line break, so text added after it must start a new
    // line, and in "key only elsewhere" the key under [controls] does not count as the client's.
    const Case cases[] = {
        {"missing", nullptr},
        {"default broadcast",
         "\r\n[client]\r\nname = A\r\nlan_address = 255.255.255.255\r\n[controls]\r\njump = 32\r\n"},
        {"no key", "\r\n[client]\r\nname = A\r\n[controls]\r\njump = 32\r\n"},
        {"no client section", "[controls]\r\njump = 32"},
        {"key only elsewhere", "[controls]\r\nlan_address = 10.0.0.255\r\n[client]\r\nname = A\r\n"},
        {"twice", "[client]\r\nlan_address = 10.0.0.255\r\nlan_address=192.168.1.255\r\n"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = fs::path("loopback") / c.name / "config.ini";
        fs::create_directories(path.parent_path());
        // Removes what an earlier run left behind; otherwise "missing" would start with a file.
        fs::remove(path);
        if(c.text)
            std::ofstream(path, std::ios::binary) << c.text;
        ASSERT_TRUE(loopback_config(path.string()));
        const std::string text = slurp(path);
        // The result is read back through the client's own config code, so the check is on the
        // address that discovery would use and not on how the file spells it. The defaults come
        // first so that no value from the previous case remains.
        config_defaults(settings);
        config_reload_from(text);
        ServicesConfig services;
        services_config_read(services, config_entries.items);
        EXPECT_EQ(services.ping.lan_address, "127.0.0.1") << text;
        // The null check must come first, since a std::string cannot be built from a null pointer.
        // "missing" and "twice" have no jump line to keep.
        if(c.text && std::string(c.text).find("jump = 32") != std::string::npos) {
            EXPECT_NE(text.find("jump = 32"), std::string::npos) << "other lines stay";
        }
    }
    // The play script makes the same edit before it starts the client.
    const std::string play = slurp(fs::path(KORVID_SOURCE_DIR) / "scripts" / "play.sh");
    // The script is not run here: the position of the edit in its text, compared with that of the
    // client's start, stands for the order in which they happen.
    const size_t edit = play.find("scripts/loopback-config.sh\" \"$RUNTIME/config.ini\"");
    ASSERT_NE(edit, std::string::npos);
    EXPECT_LT(edit, play.find("./korvid \"${ARGS[@]}\""));
}
