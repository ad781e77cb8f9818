// SPDX-License-Identifier: GPL-3.0-or-later
// Configuration: reading rules of config.ini, the binding table, the save
// layout byte for byte, the atomic rewrite and the settings registry.
#include "../common/leftovers.h"
#include "base/config.h"
#include "base/file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Pads the key to 31 columns, so "vol" gets 28 spaces before the equals sign. The key may have at
// most 31 characters, because the subtraction is unsigned and would wrap.
std::string pad(const char* key, const char* value) {
    std::string line = key;
    line.append(31 - line.size(), ' ');
    return line + "= " + value + "\r\n";
}

// Defaults come first because a text sets only the keys it contains; without the reset, values
// from the previous case would leak into the next.
void load(const char* text) {
    config_defaults(settings);
    config_reload_from(text);
}

// Searches by the name used in the file, whereas config_find_binding searches by action. Returns
// null for an unknown name, so callers that dereference the result must pass a name in the table.
const KeyBinding* binding_named(const char* name) {
    for(const KeyBinding& b : key_bindings.items)
        if(strcmp(b.name, name) == 0)
            return &b;
    return nullptr;
}

// Runs the test in a directory of its own: tests run in parallel and
// config_save always writes "config.ini" in the working directory.
class InOwnDir {
  public:
    InOwnDir() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name together give each test its own folder, for example
        // "Config.MissingFileIsCreatedWithDefaults".
        std::string dir = std::string(info->test_suite_name()) + "." + info->name();
        // The result is ignored because the folder may remain from an earlier run; the chdir below
        // decides whether it is usable.
        mkdir(dir.c_str(), 0755);
        // The old directory has to be stored before chdir changes it. ADD_FAILURE is used because
        // the fatal ASSERT macros return from the function, which a constructor does not allow.
        if(getcwd(previous, sizeof(previous)) == nullptr || chdir(dir.c_str()) != 0)
            ADD_FAILURE() << "cannot enter " << dir;
    }
    // Going back lets a later test in the same process create its folder beside this one instead
    // of inside it. The folder itself is not removed.
    ~InOwnDir() {
        if(chdir(previous) != 0)
            ADD_FAILURE() << "cannot go back to " << previous;
    }

  private:
    char previous[4096] = {};
};

// An unreadable file gives the same empty string as an empty one, so callers notice it through the
// content they expect.
std::string read_file(const char* path) {
    auto bytes = file_read_all(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The [client] lines of a file saved with default settings, in save order,
// except the keys listed in `skip`.
std::string default_client_lines(const std::vector<std::string>& skip = {}) {
    const std::pair<const char*, const char*> rows[] = {
        {"name", "DEV_CLIENT"},
        {"xres", "800"},
        {"yres", "600"},
        {"windowed", "1"},
        {"multisamples", "0"},
        {"greedy_meshing", "0"},
        {"vsync", "0"},
        {"mouse_sensitivity", "5.000000"},
        {"show_news", "1"},
        {"vol", "10"},
        {"show_fps", "0"},
        {"voxlap_models", "0"},
        {"force_displaylist", "0"},
        {"inverty", "0"},
        {"smooth_fog", "0"},
        {"ambient_occlusion", "0"},
        {"camera_fov", "70.000000"},
        {"hold_down_sights", "0"},
        {"chat_shadow", "0"},
        {"show_player_arms", "0"},
        {"hide_enclosed_faces", "1"},
    };
    std::string out;
    for(auto& [key, value] : rows)
        if(std::find(skip.begin(), skip.end(), key) == skip.end())
            out += pad(key, value);
    return out;
}

// The 34 configurable bindings with default keys, sorted by category, then label.
std::string default_controls_lines() {
    const std::pair<const char*, const char*> rows[] = {
        {"cube_color_down", "264"},
        {"cube_color_left", "263"},
        {"cube_color_right", "262"},
        {"cube_color_up", "265"},
        {"cube_color_sample", "69"},
        {"chat_global", "84"},
        {"chat_command", "47"},
        {"fullscreen", "300"},
        {"hide_hud", "295"},
        {"quit_game", "256"},
        {"save_map", "298"},
        {"screenshot", "294"},
        {"game_menu", "299"},
        {"change_team", "44"},
        {"volume_down", "333"},
        {"volume_up", "334"},
        {"view_map", "77"},
        {"network_stats", "301"},
        {"view_score", "258"},
        {"move_backward", "83"},
        {"crouch", "341"},
        {"move_forward", "87"},
        {"jump", "32"},
        {"move_left", "65"},
        {"move_right", "68"},
        {"sneak", "86"},
        {"sprint", "340"},
        {"change_weapon", "46"},
        {"last_tool", "81"},
        {"reload", "82"},
        {"tool_block", "50"},
        {"tool_grenade", "52"},
        {"tool_gun", "51"},
        {"tool_spade", "49"},
    };
    std::string out;
    for(auto& [key, value] : rows)
        out += pad(key, value);
    return out;
}

} // namespace

// Runs each text from fresh defaults and checks the resulting globals, so the cases do not depend
// on their order.
TEST(Config, ReadingRules) {
    struct Case {
        const char* text;
        // The check runs after the load and takes no arguments; it reads the global settings and
        // bindings.
        std::function<void()> check;
    };
    // Integers use their leading digits and are then clamped: "7x" gives 7, "abc" gives 0 and not
    // the default 10, and 15 is cut to 10. "yes" likewise reads as 0, which turns fullscreen on.
    // Floats accept exponents, but "inf" and "0x10" give 0 for the sensitivity, while an
    // unreadable field of view ends at its lower bound of 70. Section and key names are
    // case-sensitive. Binding keys also accept hexadecimal, and "010" is read as octal 8.
    const Case cases[] = {
        {"[client]\nwindowed = 0\n", [] { EXPECT_EQ(settings.fullscreen, 1); }},
        {"[client]\nwindowed = 1\n", [] { EXPECT_EQ(settings.fullscreen, 0); }},
        {"[client]\nwindowed = yes\n", [] { EXPECT_EQ(settings.fullscreen, 1); }},
        {"[client]\nvol = 15\n", [] { EXPECT_EQ(settings.volume, 10); }},
        {"[client]\nvol = -3\n", [] { EXPECT_EQ(settings.volume, 0); }},
        {"[client]\nvol = abc\n", [] { EXPECT_EQ(settings.volume, 0); }},
        {"[client]\nvol = 7x\n", [] { EXPECT_EQ(settings.volume, 7); }},
        {"[client]\ncamera_fov = 120\n", [] { EXPECT_FLOAT_EQ(settings.camera_fov, 100.0F); }},
        {"[client]\ncamera_fov = abc\n", [] { EXPECT_FLOAT_EQ(settings.camera_fov, 70.0F); }},
        {"[client]\ncamera_fov = 85.5\n", [] { EXPECT_FLOAT_EQ(settings.camera_fov, 85.5F); }},
        {"[client]\ncamera_fov = nan\n", [] { EXPECT_FLOAT_EQ(settings.camera_fov, 70.0F); }},
        {"[client]\nmouse_sensitivity = 1.5e-3\n", [] { EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 0.0015F); }},
        {"[client]\nmouse_sensitivity = inf\n", [] { EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 0.0F); }},
        {"[client]\nmouse_sensitivity = 0x10\n", [] { EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 0.0F); }},
        {"[client]\nxres = 1024\nyres = 768\n",
         [] {
             EXPECT_EQ(settings.window_width, 1024);
             EXPECT_EQ(settings.window_height, 768);
         }},
        {"[client]\nxres = 99999999999\n", [] { EXPECT_EQ(settings.window_width, INT32_MAX); }},
        {"[client]\nXRES = 1024\n", [] { EXPECT_EQ(settings.window_width, 800); }},
        {"[Client]\nxres = 1024\n", [] { EXPECT_EQ(settings.window_width, 800); }},
        {"xres = 1024\n", [] { EXPECT_EQ(settings.window_width, 800); }},
        {"[client]\nxres = 1024 ; wide\n", [] { EXPECT_EQ(settings.window_width, 1024); }},
        {"[client]\nxres : 640\n", [] { EXPECT_EQ(settings.window_width, 640); }},
        {"\xEF\xBB\xBF[client]\nxres = 640\n", [] { EXPECT_EQ(settings.window_width, 640); }},
        {"[client]\n; xres = 640\n# yres = 480\n",
         [] {
             // Both lines are comments, one for each comment character, so the default size of 800
             // by 600 remains.
             EXPECT_EQ(settings.window_width, 800);
             EXPECT_EQ(settings.window_height, 600);
         }},
        {"[client]\nname = ABCDEFGHIJKLMNOPQRSTUVWXYZ\n", [] { EXPECT_STREQ(settings.name, "ABCDEFGHIJKLMNO"); }},
        {"[client]\nname = Deuce\n", [] { EXPECT_STREQ(settings.name, "Deuce"); }},
        {"[client]\nrender_distance = 10\n", [] { EXPECT_FLOAT_EQ(settings.render_distance, 128.0F); }},
        {"[client]\ngarbage line\nxres = 700\n", [] { EXPECT_EQ(settings.window_width, 700); }},
        {"[controls]\nmove_forward = 0x57\n", [] { EXPECT_EQ(binding_named("move_forward")->key, 87); }},
        {"[controls]\nmove_forward = 010\n", [] { EXPECT_EQ(binding_named("move_forward")->key, 8); }},
        {"[controls]\njump = 71\n",
         [] {
             // Loading changes only the active key; the default stays 32, so the two can differ.
             EXPECT_EQ(binding_named("jump")->key, 71);
             EXPECT_EQ(binding_named("jump")->default_key, 32);
         }},
        {"[controls]\nJUMP = 71\n", [] { EXPECT_EQ(binding_named("jump")->key, 32); }},
        {"[client]\njump = 71\n", [] { EXPECT_EQ(binding_named("jump")->key, 32); }},
        {"[controls]\ntool_spade = 90\n",
         [] {
             // Two bindings start on key 49. Rebinding one by name must leave the other, found
             // here through its action, where it was.
             EXPECT_EQ(binding_named("tool_spade")->key, 90);
             const KeyBinding* select_1 = config_find_binding(ACTION_SELECT_1);
             // A fatal check, because the next line dereferences the pointer; it leaves only this
             // lambda and the remaining cases still run.
             ASSERT_NE(select_1, nullptr);
             EXPECT_EQ(select_1->key, 49);
         }},
    };
    for(const Case& c : cases) {
        // Adds the config text to any failure message, as the checks themselves do not say which
        // case they belong to.
        SCOPED_TRACE(c.text);
        load(c.text);
        c.check();
    }
}

TEST(Config, BindingTableIsSortedAndComplete) {
    load("");
    ASSERT_EQ(list_size(key_bindings), 48);
    for(int i = 1; i < list_size(key_bindings); i++) {
        const KeyBinding& a = key_bindings.items[i - 1];
        const KeyBinding& b = key_bindings.items[i];
        int c = strcmp(a.category, b.category);
        EXPECT_TRUE(c < 0 || (c == 0 && strcmp(a.display, b.display) <= 0)) << a.display << " / " << b.display;
    }
    // Every id 1..47 is bound, several more than once; toggles are exactly the three views.
    for(int action = 1; action < ACTION_COUNT; action++)
        EXPECT_NE(config_find_binding(action), nullptr) << action;
    int shift_bindings = 0;
    for(const KeyBinding& b : key_bindings.items) {
        EXPECT_EQ(b.toggle,
                  b.action == ACTION_VIEW_MAP || b.action == ACTION_HIDE_HUD || b.action == ACTION_NETWORK_STATS ? 1
                                                                                                                 : 0);
        EXPECT_EQ(b.key, b.default_key);
        if(b.key == 340)
            shift_bindings++;
    }
    EXPECT_EQ(shift_bindings, 2);
    // Reloading rebuilds rather than appends.
    config_reload_from("[controls]\njump = 71\n");
    config_reload_from("");
    EXPECT_EQ(list_size(key_bindings), 48);
    EXPECT_EQ(binding_named("jump")->key, 32);
    EXPECT_EQ(list_size(config_entries), 0);
}

// A key read from the file keeps its place at the top of its section, and the missing ones follow
// in default order. "windowed" is therefore first here and is skipped in the default lines so that
// it does not appear twice.
TEST(Config, SaveLayoutOfWindowedZero) {
    load("[client]\nwindowed = 0\n");
    std::string expected = "\r\n[client]\r\n" + pad("windowed", "0") + default_client_lines({"windowed"}) +
                           "\r\n[controls]\r\n" + default_controls_lines();
    EXPECT_EQ(config_serialize(), expected);
}

TEST(Config, UnknownSectionsAndKeysKeptInPlace) {
    // XRES is unknown because of its case and must survive beside the real xres. The text ends in
    // the controls section, so missing client keys need a second client header.
    load("[client]\nXRES = 1024\nxres = 1280\n[extra]\nfoo = bar\n[controls]\njump = 71\n");
    EXPECT_EQ(settings.window_width, 1280);
    std::string saved = config_serialize();
    std::string expected_start = "\r\n[client]\r\n" + pad("XRES", "1024") + pad("xres", "1280") + "\r\n[extra]\r\n" +
                                 pad("foo", "bar") + "\r\n[controls]\r\n" + pad("jump", "71") + "\r\n[client]\r\n" +
                                 default_client_lines({"xres"});
    // Only the beginning is compared, cut to the expected length; the rest is checked separately
    // below.
    EXPECT_EQ(saved.substr(0, expected_start.size()), expected_start);
    // The remaining bindings follow under a new controls header, jump not repeated.
    std::string rest = saved.substr(expected_start.size());
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test.
    EXPECT_EQ(rest.rfind("\r\n[controls]\r\n", 0), 0U) << rest;
    // The trailing space is the padding after a saved key, so this looks for the key "jump"
    // itself.
    EXPECT_EQ(rest.find("jump "), std::string::npos);
    // Saving twice gives the same bytes: nothing is added the second time.
    EXPECT_EQ(config_serialize(), saved);
}

// Keys and values of 40 characters are both stored as 31. A 31-character key fills the whole pad,
// so the equals sign follows it without a space.
TEST(Config, LongTextsAreCutAndKeysLongerThanThePadKeepTheirLength) {
    std::string long_key(40, 'k');
    std::string text = "[client]\n" + long_key + " = " + std::string(40, 'v') + "\n";
    load(text.c_str());
    // Fatal on mismatch, because the next lines read entry 0.
    ASSERT_EQ(list_size(config_entries), 1);
    EXPECT_EQ(strlen(config_entries.items[0].key), 31U);
    EXPECT_EQ(strlen(config_entries.items[0].value), 31U);
    std::string saved = config_serialize();
    EXPECT_NE(saved.find(std::string(31, 'k') + "= " + std::string(31, 'v') + "\r\n"), std::string::npos);
}

TEST(Config, SaveWritesBindingChangeAndReplacesFileAtomically) {
    // Has to come before the first file access, since config_reload and config_save use the
    // working directory.
    InOwnDir here;
    // 21 is the length of the text without its terminating NUL: 11 bytes for the header line and
    // 10 for the jump line.
    ASSERT_TRUE(file_write_atomic(
        "config.ini", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("[controls]\njump = 32\n"), 21)));
    config_defaults(settings);
    config_reload();
    // Loops over the table itself because binding_named returns a const pointer. The change exists
    // only in memory until config_save writes it.
    for(KeyBinding& b : key_bindings.items)
        if(strcmp(b.name, "jump") == 0)
            b.key = 71;
    ASSERT_TRUE(config_save());
    std::string saved = read_file("config.ini");
    // The file read above held only the jump line, so that line stays directly under its header
    // and carries the new value.
    EXPECT_NE(saved.find("\r\n[controls]\r\n" + pad("jump", "71")), std::string::npos) << saved;
    EXPECT_FALSE(temp_files_left("config.ini"));

    // Read back: the same settings and binding.
    config_defaults(settings);
    // Resetting and reading again proves that 71 comes from the file and not from the value left
    // in memory.
    config_reload();
    EXPECT_EQ(binding_named("jump")->key, 71);
    // Serializing what was just read must reproduce the saved bytes, so a load and save cycle
    // changes nothing.
    EXPECT_EQ(config_serialize(), saved);
    unlink("config.ini");
}

TEST(Config, SaveThatCannotReplaceTheFileReportsFailureAndLeavesItAlone) {
    InOwnDir here;
    // Clears what an earlier run may have left: unlink removes a file, rmdir an empty folder. At
    // most one of them applies, so the results are ignored.
    unlink("config.ini");
    rmdir("config.ini");
    // A directory in the file's place cannot be renamed over.
    ASSERT_EQ(mkdir("config.ini", 0755), 0);
    load("");
    // Failure has to be reported to the caller, with the folder still in place and no temporary
    // file beside it.
    EXPECT_FALSE(config_save());
    EXPECT_TRUE(file_dir_exists("config.ini"));
    EXPECT_FALSE(temp_files_left("config.ini"));
    rmdir("config.ini");
}

TEST(Config, MissingFileIsCreatedWithDefaults) {
    InOwnDir here;
    // A file left by an earlier run would make the creation below return false.
    unlink("fresh.ini");
    ASSERT_TRUE(config_create_default("fresh.ini"));
    std::string created = read_file("fresh.ini");
    // With no earlier file there is nothing to keep in place, so the output is the two default
    // blocks in their standard order.
    EXPECT_EQ(created, "\r\n[client]\r\n" + default_client_lines() + "\r\n[controls]\r\n" + default_controls_lines());
    // An existing file is never overwritten.
    EXPECT_FALSE(config_create_default("fresh.ini"));
    // Loading it gives the defaults back.
    config_defaults(settings);
    // Spoils one value after the reset, so the 800 checked below can come only from the created
    // file.
    settings.window_width = 1;
    config_reload_from(created);
    EXPECT_EQ(settings.window_width, 800);
    EXPECT_EQ(settings.fullscreen, 0);
    EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 5.0F);
    unlink("fresh.ini");
}

// Compares the settings registry with a fixed table, row by row, then tries the preset formatters
// on selected entries.
TEST(Config, RegistryEditsTheCopyWithBoundsAndPresetTexts) {
    load("");
    // The count must match before going on, because the loop and the fixed indices below read the
    // entries through a raw pointer.
    ASSERT_EQ(list_size(settings_registry), 19);
    const SettingEntry* e = settings_registry.items.data();
    struct Row {
        void* value;
        int32_t type, min, max;
        const char* label;
        int32_t preset_count;
    };
    // Rows are in registry order and their positions are used as indices further down. The
    // addresses lie in settings_tmp, so an edit through the registry does not write to `settings`.
    // The name's limit of 15 agrees with the cut to 15 characters in the reading rules.
    const Row rows[] = {
        {settings_tmp.name, SETTINGS_TYPE_TEXT, 0, 15, "Name", 0},
        {&settings_tmp.mouse_sensitivity, SETTINGS_TYPE_FLOAT, 0, INT32_MAX, "Mouse sensitivity", 0},
        {&settings_tmp.camera_fov, SETTINGS_TYPE_FLOAT, 70, 100, "Camera FOV", 0},
        {&settings_tmp.volume, SETTINGS_TYPE_INT, 0, 10, "Volume", 0},
        {&settings_tmp.window_width, SETTINGS_TYPE_INT, 0, INT32_MAX, "Game width", 7},
        {&settings_tmp.window_height, SETTINGS_TYPE_INT, 0, INT32_MAX, "Game height", 7},
        {&settings_tmp.vsync, SETTINGS_TYPE_INT, 0, INT32_MAX, "V-Sync", 6},
        {&settings_tmp.fullscreen, SETTINGS_TYPE_INT, 0, 1, "Fullscreen", 0},
        {&settings_tmp.multisamples, SETTINGS_TYPE_INT, 0, 16, "Multisamples", 5},
        {&settings_tmp.chat_shadow, SETTINGS_TYPE_INT, 0, 1, "Chat shadow", 0},
        {&settings_tmp.voxlap_models, SETTINGS_TYPE_INT, 0, 1, "Voxlap models", 0},
        {&settings_tmp.hold_down_sights, SETTINGS_TYPE_INT, 0, 1, "Hold down sights", 0},
        {&settings_tmp.greedy_meshing, SETTINGS_TYPE_INT, 0, 1, "Greedy meshing", 0},
        {&settings_tmp.force_displaylist, SETTINGS_TYPE_INT, 0, 1, "Force Displaylist", 0},
        {&settings_tmp.smooth_fog, SETTINGS_TYPE_INT, 0, 1, "Smooth fog", 0},
        {&settings_tmp.ambient_occlusion, SETTINGS_TYPE_INT, 0, 1, "Ambient occlusion", 0},
        {&settings_tmp.show_fps, SETTINGS_TYPE_INT, 0, 1, "Show fps", 0},
        {&settings_tmp.inverty, SETTINGS_TYPE_INT, 0, 1, "Invert y", 0},
        {&settings_tmp.show_news, SETTINGS_TYPE_INT, 0, 1, "Show news", 0},
    };
    for(size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE(rows[i].label);
        // Compares addresses, not contents: each entry must point at exactly this field of the
        // copy.
        EXPECT_EQ(e[i].value, rows[i].value);
        EXPECT_EQ(e[i].type, rows[i].type);
        EXPECT_EQ(e[i].min, rows[i].min);
        EXPECT_EQ(e[i].max, rows[i].max);
        EXPECT_STREQ(e[i].label, rows[i].label);
        EXPECT_EQ(e[i].preset_count, rows[i].preset_count);
        // A formatter has to be present exactly when there are presets.
        EXPECT_EQ(e[i].preset_format != nullptr, rows[i].preset_count > 0);
    }
    // Index 15 is the ambient occlusion row of the table above.
    EXPECT_STREQ(e[15].help, "(won't work with greedy mesh)");

    // `entry` is a position in the registry and `index` a position in that entry's preset list.
    struct Format {
        int entry, index;
        const char* text;
    };
    // Entries 4, 5, 6 and 8 are width, height, V-Sync and multisamples. Both width and height mark
    // their preset 1 as the default.
    const Format formats[] = {
        {4, 1, "default: 800px"}, {4, 4, "1280px"},   {5, 1, "default: 600px"},
        {5, 6, "2160px"},         {6, 0, "disabled"}, {6, 1, "enabled"},
        {6, 4, "max 144 fps"},    {8, 0, "No MSAA"},  {8, 3, "8x MSAA"},
    };
    for(const Format& f : formats) {
        char text[32];
        const SettingEntry& entry = e[f.entry];
        // The formatter receives the preset's value as well as its index, and writes into the
        // caller's buffer within the given size.
        entry.preset_format(text, sizeof(text), entry.presets[f.index], f.index);
        EXPECT_STREQ(text, f.text);
    }
}
