// SPDX-License-Identifier: GPL-3.0-or-later
// Configuration: defaults, the key-binding table, reading config.ini with inih
// and writing it back in the same layout (unknown sections and keys kept in place).
#include "base/config.h"

#include "base/file.h"
#include "base/log.h"

#include <ini.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Loads the client's settings and key bindings from INI text, keeps them in global lists and
// writes them back. On a reload the text is cleaned and handed to inih, which calls config_handler
// for each key=value pair; the handler records the raw pair in config_entries and then updates
// settings or key_bindings if the key is known. Saving runs the other way: merge puts the current
// values into the recorded entries and render turns these into text, so unknown keys survive the
// round trip. One table of keys, rules and field offsets drives both directions. Bindings must be
// registered before parsing, because overrides are matched against the registered names.
Settings settings, settings_tmp;
List<KeyBinding> key_bindings;
List<ConfigEntry> config_entries;
List<SettingEntry> settings_registry;

namespace {

// Copies at most size - 1 bytes of src and terminates.
void copy_text(char* dest, size_t size, const char* src) {
    // strnlen looks at no more than size - 1 bytes, so a longer src is cut: a 20-character name
    // copied into char[16] keeps its first 15. The size must be at least 1, or size - 1 wraps
    // round.
    size_t n = strnlen(src, size - 1);
    memcpy(dest, src, n);
    dest[n] = 0;
}

// Takes the size from the array type, so the limit cannot drift from the declaration. A plain
// pointer does not match this overload and needs the size passed explicitly.
template <size_t N>
void copy_text(char (&dest)[N], const char* src) {
    copy_text(dest, N, src);
}

// Narrows the result of strtol by clamping instead of dropping high bits. Where long has 64 bits,
// 3000000000 becomes 2147483647; where it has 32 bits, strtol has already clamped and neither test
// is true.
int32_t saturate(long value) {
    if(value > INT32_MAX)
        return INT32_MAX;
    if(value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// How a [client] value is read into its field and written back.
enum class Rule { Text, Int, Windowed, Float, Volume, Fov };

// Ties a key in the file to a field by byte offset. The rule must fit the field's real type,
// because store_client and format_client cast the address by rule alone and the compiler cannot
// check the pair.
struct ClientKey {
    const char* key;
    Rule rule;
    size_t offset; // of the field in Settings
};

// In save order.
constexpr ClientKey client_keys[] = {
    {"name", Rule::Text, offsetof(Settings, name)},
    {"xres", Rule::Int, offsetof(Settings, window_width)},
    {"yres", Rule::Int, offsetof(Settings, window_height)},
    {"windowed", Rule::Windowed, offsetof(Settings, fullscreen)},
    {"multisamples", Rule::Int, offsetof(Settings, multisamples)},
    {"greedy_meshing", Rule::Int, offsetof(Settings, greedy_meshing)},
    {"vsync", Rule::Int, offsetof(Settings, vsync)},
    {"mouse_sensitivity", Rule::Float, offsetof(Settings, mouse_sensitivity)},
    {"show_news", Rule::Int, offsetof(Settings, show_news)},
    {"vol", Rule::Volume, offsetof(Settings, volume)},
    {"show_fps", Rule::Int, offsetof(Settings, show_fps)},
    {"voxlap_models", Rule::Int, offsetof(Settings, voxlap_models)},
    {"force_displaylist", Rule::Int, offsetof(Settings, force_displaylist)},
    {"inverty", Rule::Int, offsetof(Settings, inverty)},
    {"smooth_fog", Rule::Int, offsetof(Settings, smooth_fog)},
    {"ambient_occlusion", Rule::Int, offsetof(Settings, ambient_occlusion)},
    {"camera_fov", Rule::Fov, offsetof(Settings, camera_fov)},
    {"hold_down_sights", Rule::Int, offsetof(Settings, hold_down_sights)},
    {"chat_shadow", Rule::Int, offsetof(Settings, chat_shadow)},
    {"show_player_arms", Rule::Int, offsetof(Settings, show_player_arms)},
    {"hide_enclosed_faces", Rule::Int, offsetof(Settings, hide_enclosed_faces)},
};

// An empty name marks a fixed binding: config_handler never matches it and merge never writes it.
struct BindingRow {
    int32_t action;
    int32_t key;
    const char* name;
    int32_t toggle;
    const char* display;
    const char* category;
};

// Registration order; key codes are GLFW's.
constexpr BindingRow binding_rows[] = {
    {ACTION_MOVE_FORWARD, 87, "move_forward", 0, "Forward", "Movement"},
    {ACTION_MOVE_BACKWARD, 83, "move_backward", 0, "Backward", "Movement"},
    {ACTION_MOVE_LEFT, 65, "move_left", 0, "Left", "Movement"},
    {ACTION_MOVE_RIGHT, 68, "move_right", 0, "Right", "Movement"},
    {ACTION_JUMP, 32, "jump", 0, "Jump", "Movement"},
    {ACTION_SPRINT, 340, "sprint", 0, "Sprint", "Movement"},
    {ACTION_SHIFT, 340, "", 0, "", ""},
    {ACTION_CUBE_COLOR_UP, 265, "cube_color_up", 0, "Color up", "Block"},
    {ACTION_CUBE_COLOR_DOWN, 264, "cube_color_down", 0, "Color down", "Block"},
    {ACTION_CUBE_COLOR_LEFT, 263, "cube_color_left", 0, "Color left", "Block"},
    {ACTION_CUBE_COLOR_RIGHT, 262, "cube_color_right", 0, "Color right", "Block"},
    {ACTION_BACKSPACE, 259, "", 0, "", ""},
    {ACTION_TOOL_SPADE, 49, "tool_spade", 0, "Select spade", "Tools & Weapons"},
    {ACTION_TOOL_BLOCK, 50, "tool_block", 0, "Select block", "Tools & Weapons"},
    {ACTION_TOOL_GUN, 51, "tool_gun", 0, "Select gun", "Tools & Weapons"},
    {ACTION_TOOL_GRENADE, 52, "tool_grenade", 0, "Select grenade", "Tools & Weapons"},
    {ACTION_VIEW_SCORE, 258, "view_score", 0, "Score", "Information"},
    {ACTION_QUIT_GAME, 256, "quit_game", 0, "Quit", "Game"},
    {ACTION_VIEW_MAP, 77, "view_map", 1, "Map", "Information"},
    {ACTION_CROUCH, 341, "crouch", 0, "Crouch", "Movement"},
    {ACTION_SNEAK, 86, "sneak", 0, "Sneak", "Movement"},
    {ACTION_ENTER, 257, "", 0, "", ""},
    {ACTION_CAMERA_MODE_0, 290, "", 0, "", ""},
    {ACTION_CAMERA_MODE_1, 291, "", 0, "", ""},
    {ACTION_CAMERA_MODE_2, 292, "", 0, "", ""},
    {ACTION_CAMERA_MODE_3, 293, "", 0, "", ""},
    {ACTION_YES, 89, "", 0, "", ""},
    {ACTION_YES, 90, "", 0, "", ""},
    {ACTION_NO, 78, "", 0, "", ""},
    {ACTION_VOLUME_UP, 334, "volume_up", 0, "Volume up", "Game"},
    {ACTION_VOLUME_DOWN, 333, "volume_down", 0, "Volume down", "Game"},
    {ACTION_PASTE, 86, "", 0, "", ""},
    {ACTION_RELOAD, 82, "reload", 0, "Reload", "Tools & Weapons"},
    {ACTION_CHAT_GLOBAL, 84, "chat_global", 0, "Chat", "Game"},
    {ACTION_FULLSCREEN, 300, "fullscreen", 0, "Fullscreen", "Game"},
    {ACTION_SCREENSHOT, 294, "screenshot", 0, "Screenshot", "Game"},
    {ACTION_CHANGE_TEAM, 44, "change_team", 0, "Team select", "Game"},
    {ACTION_CHANGE_WEAPON, 46, "change_weapon", 0, "Gun select", "Tools & Weapons"},
    {ACTION_CUBE_COLOR_SAMPLE, 69, "cube_color_sample", 0, "Pick color", "Block"},
    {ACTION_CHAT_COMMAND, 47, "chat_command", 0, "Command", "Game"},
    {ACTION_HIDE_HUD, 295, "hide_hud", 1, "Hide HUD", "Game"},
    {ACTION_LAST_TOOL, 81, "last_tool", 0, "Last tool", "Tools & Weapons"},
    {ACTION_NETWORK_STATS, 301, "network_stats", 1, "Network stats", "Information"},
    {ACTION_SAVE_MAP, 298, "save_map", 0, "Save map", "Game"},
    {ACTION_GAME_MENU, 299, "game_menu", 0, "Settings", "Game"},
    {ACTION_SELECT_1, 49, "", 0, "", ""},
    {ACTION_SELECT_2, 50, "", 0, "", ""},
    {ACTION_SELECT_3, 51, "", 0, "", ""},
};

// Appends to the global key_bindings without clearing it, so callers clear the list first or each
// row would appear twice.
void register_bindings() {
    for(const BindingRow& row : binding_rows) {
        // Zero-initialised so that no field or text tail is left undefined.
        KeyBinding b{};
        b.action = row.action;
        b.key = row.key;
        // Keeps the registered code apart from key, which config_handler may overwrite with the
        // user's choice.
        b.default_key = row.key;
        b.toggle = row.toggle;
        copy_text(b.name, row.name);
        copy_text(b.display, row.display);
        copy_text(b.category, row.category);
        list_add(key_bindings, b);
    }
    // The order matters beyond display: merge appends missing [controls] keys in it, and
    // config_find_binding returns the first match in it. Rows with empty category and display
    // compare equal and come before the named ones.
    list_sort(key_bindings, [](const KeyBinding& a, const KeyBinding& b) {
        int c = strcmp(a.category, b.category);
        return c != 0 ? c : strcmp(a.display, b.display);
    });
}

// Finds the field by adding the row's offset to the start of the record, then writes through the
// one pointer that the rule selects. Unusable numbers do not fail; the parsers turn them into 0,
// which the rule then inverts or clamps.
void store_client(Settings& s, const ClientKey& row, const char* value) {
    auto* field = reinterpret_cast<unsigned char*>(&s) + row.offset;
    auto* as_int = reinterpret_cast<int32_t*>(field);
    auto* as_float = reinterpret_cast<float*>(field);
    switch(row.rule) {
    // The limit is the size of name for each Text row, so a further text field would have to be a
    // char array of at least that size.
    case Rule::Text: copy_text(reinterpret_cast<char*>(field), sizeof(s.name), value); break;
    case Rule::Int: *as_int = config_parse_int(value); break;
    // The file holds the opposite of the field: windowed = 1 stores fullscreen 0, and windowed = 0
    // stores 1. Text without a number parses as 0 and therefore selects fullscreen.
    case Rule::Windowed: *as_int = config_parse_int(value) == 0 ? 1 : 0; break;
    case Rule::Float: *as_float = config_parse_float(value); break;
    case Rule::Volume: {
        // Clamped to 0..10, so "15" is stored as 10 and "-3" as 0.
        int32_t v = config_parse_int(value);
        *as_int = v < 0 ? 0 : (v > 10 ? 10 : v);
        // The listener gain follows settings.volume once sound is up (sound start-up reads it).
        break;
    }
    case Rule::Fov: {
        // Clamped to 70..100 degrees: "120" gives 100, and an empty value parses as 0 and gives
        // 70. The parser never yields NaN, which would pass both comparisons unchanged.
        float v = config_parse_float(value);
        *as_float = v < 70.0F ? 70.0F : (v > 100.0F ? 100.0F : v);
        break;
    }
    }
}

// The inverse of store_client, using the same offset and rule. The reference to a 32-byte array
// fixes the buffer size, and snprintf cuts longer output while keeping the terminator.
void format_client(const Settings& s, const ClientKey& row, char (&out)[32]) {
    const auto* field = reinterpret_cast<const unsigned char*>(&s) + row.offset;
    const auto* as_int = reinterpret_cast<const int32_t*>(field);
    const auto* as_float = reinterpret_cast<const float*>(field);
    switch(row.rule) {
    case Rule::Text: snprintf(out, sizeof(out), "%s", reinterpret_cast<const char*>(field)); break;
    case Rule::Int:
    case Rule::Volume: snprintf(out, sizeof(out), "%i", *as_int); break;
    // Inverts again on the way out, so fullscreen 1 is written as windowed 0.
    case Rule::Windowed: snprintf(out, sizeof(out), "%i", *as_int == 0 ? 1 : 0); break;
    case Rule::Float:
    // Six decimals are written, so a field of view of 70 appears as "70.000000".
    case Rule::Fov: snprintf(out, sizeof(out), "%0.6f", static_cast<double>(*as_float)); break;
    }
}

// Called by inih once per pair, in file order. If a known key occurs twice, both pairs are
// recorded and the later value ends up in the setting.
int config_handler(void* user, const char* section, const char* key, const char* value) {
    (void)user;
    // Recorded before the key is looked up, so unknown sections and keys reach config_entries too
    // and are written again on saving. Section, key and value each keep at most 31 bytes.
    ConfigEntry entry{};
    copy_text(entry.section, section);
    copy_text(entry.key, key);
    copy_text(entry.value, value);
    list_add(config_entries, entry);

    if(strcmp(section, "client") == 0) {
        for(const ClientKey& row : client_keys) {
            // The comparison is exact, including case; a key that matches no row stays only in
            // config_entries.
            if(strcmp(row.key, key) == 0) {
                store_client(settings, row, value);
                break;
            }
        }
    } else if(strcmp(section, "controls") == 0) {
        for(KeyBinding& b : key_bindings.items) {
            // The test for an empty name keeps fixed bindings from being matched by an empty key.
            if(b.name[0] && strcmp(b.name, key) == 0) {
                log_debug("found override for %s, from %i to %i", b.name, b.key, config_parse_int(value));
                // The base comes from the prefix, so "87" and "0x57" both select key 87. Saving
                // writes the decimal form.
                b.key = config_parse_int_auto(value);
                break;
            }
        }
    }
    // inih takes a zero return as an error on that line, so unknown keys also report success.
    return 1;
}

// Replaces the value of the first entry with this key (any section), or appends one.
void set_entry(List<ConfigEntry>& entries, const char* section, const char* key, const char* value) {
    for(ConfigEntry& e : entries.items) {
        if(strcmp(e.key, key) == 0) {
            copy_text(e.value, value);
            return;
        }
    }
    // A new entry goes to the end of the list. If the entry before it belongs to another section,
    // render opens a further header there, so a [client] key missing from a file that ends in
    // [controls] is written under a second [client] header.
    ConfigEntry e{};
    copy_text(e.section, section);
    copy_text(e.key, key);
    copy_text(e.value, value);
    list_add(entries, e);
}

// Client keys go first and bindings second, so an empty list ends up with exactly one block for
// each section. Entries already present keep their place and only change value.
void merge(List<ConfigEntry>& entries, const Settings& s, const List<KeyBinding>& bindings) {
    char value[32];
    for(const ClientKey& row : client_keys) {
        format_client(s, row, value);
        set_entry(entries, "client", row.key, value);
    }
    for(const KeyBinding& b : bindings.items) {
        if(!b.name[0])
            continue;
        // Writes the current key, not default_key, so user overrides are what gets saved.
        snprintf(value, sizeof(value), "%i", b.key);
        set_entry(entries, "controls", b.name, value);
    }
}

// Writes a header only where the section differs from that of the entry before. Entries read ahead
// of the first header have an empty section, equal to the starting value of previous, and so get
// none.
std::string render(const List<ConfigEntry>& entries) {
    std::string out;
    const char* previous = "";
    for(const ConfigEntry& e : entries.items) {
        if(strcmp(e.section, previous) != 0) {
            out += "\r\n[";
            out += e.section;
            out += "]\r\n";
            // Points into the entry instead of copying it, which holds because entries is not
            // changed during the loop.
            previous = e.section;
        }
        out += e.key;
        size_t len = strlen(e.key);
        // Pads the key to 31 columns: "xres" gets 27 spaces before the equals sign. A key of 31
        // characters gets none. inih strips the blanks when the file is read again.
        if(len < 31)
            out.append(31 - len, ' ');
        out += "= ";
        out += e.value;
        out += "\r\n";
    }
    return out;
}

void format_pixels(char* buffer, size_t size, int32_t value, int32_t index) {
    (void)index;
    // One function serves both width and height: the width presets contain 800 but not 600, and
    // the height presets 600 but not 800, so each list shows one default.
    if(value == 800 || value == 600)
        snprintf(buffer, size, "default: %ipx", value);
    else
        snprintf(buffer, size, "%ipx", value);
}

void format_frame_cap(char* buffer, size_t size, int32_t value, int32_t index) {
    (void)index;
    // 0 and 1 are switches, while larger values are frame caps, so 144 reads "max 144 fps".
    if(value == 0)
        snprintf(buffer, size, "disabled");
    else if(value == 1)
        snprintf(buffer, size, "enabled");
    else
        snprintf(buffer, size, "max %i fps", value);
}

void format_samples(char* buffer, size_t size, int32_t value, int32_t index) {
    // Decides by position, not value, so the preset for 0 samples must stay first in its list.
    if(index == 0)
        snprintf(buffer, size, "No MSAA");
    else
        snprintf(buffer, size, "%ix MSAA", value);
}

// Stores the bare pointer, so the target must outlive the registry and have the type that the type
// argument names. Presets beyond the eighth are dropped, and without presets preset_count stays 0.
void add_setting(void* value, int32_t type, int32_t min, int32_t max, const char* label, const char* help,
                 std::initializer_list<int32_t> presets = {}, PresetFormat format = nullptr) {
    SettingEntry e{};
    e.value = value;
    e.type = type;
    e.min = min;
    e.max = max;
    copy_text(e.label, label);
    copy_text(e.help, help);
    for(int32_t p : presets)
        if(e.preset_count < 8)
            e.presets[e.preset_count++] = p;
    e.preset_format = format;
    list_add(settings_registry, e);
}

// The entries point into settings_tmp, so edits made through them leave the live settings alone.
// No values are copied here. Appends to the registry, which the caller must have cleared.
void build_registry() {
    // Stands for no practical upper bound.
    constexpr int32_t none = INT32_MAX;
    Settings& t = settings_tmp;
    // 15 characters leave room for the terminator in name[16].
    add_setting(t.name, SETTINGS_TYPE_TEXT, 0, 15, "Name", "Ingame player name");
    add_setting(&t.mouse_sensitivity, SETTINGS_TYPE_FLOAT, 0, none, "Mouse sensitivity", "");
    // These bounds, and those of the volume below, repeat the clamps in store_client; change both
    // together.
    add_setting(&t.camera_fov, SETTINGS_TYPE_FLOAT, 70, 100, "Camera FOV", "Field of View in degrees");
    add_setting(&t.volume, SETTINGS_TYPE_INT, 0, 10, "Volume", "");
    add_setting(&t.window_width, SETTINGS_TYPE_INT, 0, none, "Game width", "Default: 800",
                {640, 800, 854, 1024, 1280, 1920, 3840}, format_pixels);
    add_setting(&t.window_height, SETTINGS_TYPE_INT, 0, none, "Game height", "Default: 600",
                {480, 600, 720, 768, 1024, 1080, 2160}, format_pixels);
    add_setting(&t.vsync, SETTINGS_TYPE_INT, 0, none, "V-Sync", "Limits your game's fps", {0, 1, 60, 120, 144, 240},
                format_frame_cap);
    add_setting(&t.fullscreen, SETTINGS_TYPE_INT, 0, 1, "Fullscreen", "");
    add_setting(&t.multisamples, SETTINGS_TYPE_INT, 0, 16, "Multisamples", "Smooth out block edges", {0, 2, 4, 8, 16},
                format_samples);
    add_setting(&t.chat_shadow, SETTINGS_TYPE_INT, 0, 1, "Chat shadow", "Dark chat background");
    add_setting(&t.voxlap_models, SETTINGS_TYPE_INT, 0, 1, "Voxlap models", "Render models like in voxlap");
    add_setting(&t.hold_down_sights, SETTINGS_TYPE_INT, 0, 1, "Hold down sights", "Only aim while pressing RMB");
    add_setting(&t.greedy_meshing, SETTINGS_TYPE_INT, 0, 1, "Greedy meshing", "Join similar mesh faces");
    add_setting(&t.force_displaylist, SETTINGS_TYPE_INT, 0, 1, "Force Displaylist", "Enable this on buggy drivers");
    add_setting(&t.smooth_fog, SETTINGS_TYPE_INT, 0, 1, "Smooth fog", "Enable this on buggy drivers");
    add_setting(&t.ambient_occlusion, SETTINGS_TYPE_INT, 0, 1, "Ambient occlusion", "(won't work with greedy mesh)");
    add_setting(&t.show_fps, SETTINGS_TYPE_INT, 0, 1, "Show fps", "Show current fps and ping ingame");
    add_setting(&t.inverty, SETTINGS_TYPE_INT, 0, 1, "Invert y", "Invert vertical mouse movement");
    add_setting(&t.show_news, SETTINGS_TYPE_INT, 0, 1, "Show news", "Show news on server list");
}

} // namespace

void config_defaults(Settings& s) {
    s = Settings{};
    copy_text(s.name, "DEV_CLIENT");
    s.ambient_occlusion = 0;
    s.render_distance = 128.0F;
    s.window_width = 800;
    s.window_height = 600;
    s.multisamples = 0;
    s.show_player_arms = 0;
    s.fullscreen = 0;
    s.greedy_meshing = 0;
    s.vsync = 0;
    s.mouse_sensitivity = 5.0F; // 0.002 rad per pixel of mouse motion
    s.show_news = 1;
    s.show_fps = 0;
    s.volume = 10;
    s.voxlap_models = 0;
    s.force_displaylist = 0;
    s.inverty = 0;
    s.smooth_fog = 0;
    s.camera_fov = 70.0F;
    s.hold_down_sights = 0;
    s.chat_shadow = 0;
    s.hide_enclosed_faces = 1;
}

int32_t config_parse_int(const char* text) {
    // strtol follows the same rule (blanks, sign, digits) and saturates instead of overflowing.
    errno = 0;
    return saturate(strtol(text, nullptr, 10));
}

// Base 0 lets strtol choose by prefix: "0x41" gives 65, "65" gives 65 and "010" gives 8. Text
// without a number gives 0.
int32_t config_parse_int_auto(const char* text) {
    errno = 0;
    return saturate(strtol(text, nullptr, 0));
}

// Scans the longest valid decimal prefix and passes only that to strtof. For "0x10" the scan stops
// at the x and the result is 0, where strtof on the full text would give 16.
float config_parse_float(const char* text) {
    // Only the plain decimal form: blanks, sign, digits, point, digits, exponent.
    // strtof alone would also take "inf", "nan" and hexadecimal numbers.
    const char* p = text;
    // The range from tab to carriage return also covers line feed, vertical tab and form feed.
    while(*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    const char* start = p;
    if(*p == '+' || *p == '-')
        p++;
    // Counts digits on both sides of the point, so ".5" and "5." are accepted, while "-" or "."
    // alone gives 0.
    size_t digits = 0;
    while(*p >= '0' && *p <= '9') {
        p++;
        digits++;
    }
    if(*p == '.') {
        p++;
        while(*p >= '0' && *p <= '9') {
            p++;
            digits++;
        }
    }
    if(digits == 0)
        return 0.0F;
    if(*p == 'e' || *p == 'E') {
        // Looks ahead with a second pointer and accepts the exponent only if a digit follows.
        // "1.5e3x" is read as 1.5e3, while "2e" and "2e+" are read as 2.
        const char* q = p + 1;
        if(*q == '+' || *q == '-')
            q++;
        if(*q >= '0' && *q <= '9') {
            while(*q >= '0' && *q <= '9')
                q++;
            p = q;
        }
    }
    // The copy ends exactly where the scan stopped, so strtof cannot read on into characters that
    // were rejected.
    std::string number(start, p);
    return strtof(number.c_str(), nullptr);
}

// Returns a pointer into key_bindings, so do not keep it across a reload, which clears and refills
// the list. Actions with several rows, such as ACTION_YES, yield only one of them.
KeyBinding* config_find_binding(int32_t action) {
    for(KeyBinding& b : key_bindings.items)
        if(b.action == action)
            return &b;
    return nullptr;
}

// Clears the lists first, so repeated reloads do not pile up entries, and bindings absent from the
// text return to their registered keys. settings is not reset: a key absent from the text leaves
// its field as it was, so a caller wanting defaults there runs config_defaults on settings
// beforehand.
void config_reload_from(std::string_view text) {
    list_clear(config_entries);
    list_clear(key_bindings);
    // Must come before the parse, since config_handler can only override bindings that are already
    // in the list.
    register_bindings();

    std::string copy = config_clean_text(text); // inih reads a zero-terminated string
    ini_parse_string(copy.c_str(), config_handler, nullptr);

    list_clear(settings_registry);
    build_registry();
}

std::string config_clean_text(std::string_view text) {
    // inih splits lines at LF only and stops at the first zero byte, so a lone
    // CR (old Mac endings) becomes LF and NUL bytes are dropped: the settings
    // after them are still read, and the next save keeps them.
    std::string out;
    // Each input byte yields at most one output byte, so this reservation is enough.
    out.reserve(text.size());
    size_t nuls = 0;
    size_t first_nul = 0;
    for(size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if(c == '\0') {
            // Remembers the offset in the input, not in the shortened output, so the log line
            // points to the place in the file.
            if(nuls++ == 0)
                first_nul = i;
            continue;
        }
        // The end check comes first so that text[i + 1] is never read past the end. A CR LF pair
        // stays whole: "a", CR, "b", CR, LF becomes "a", LF, "b", CR, LF.
        if(c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            c = '\n';
        out += c;
    }
    if(nuls > 0)
        log_warn("config.ini holds %zu NUL byte(s), the first at byte %zu; they are ignored", nuls, first_nul);
    return out;
}

// Separates three outcomes: bytes that were read are parsed, something other than a regular file
// is parsed as empty text, and other read failures go to file_load.
void config_reload(const char* path) {
    FileError error = FileError::None;
    auto bytes = file_read_all(path, SIZE_MAX - 1, &error);
    if(!bytes && error == FileError::NotRegular) {
        // A folder, FIFO or device in its place: never read (a FIFO would block) nor replaced.
        log_warn("'config.ini' is not a regular file, using the default settings");
        config_reload_from("");
        return;
    }
    if(!bytes) {
        std::vector<char> text = file_load(path); // the missing file's FATAL line and exit
        // Leaves the last byte of the loaded vector out of the parsed text.
        config_reload_from(std::string_view(text.data(), text.size() - 1));
        return;
    }
    config_reload_from(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// Changes config_entries as well as returning text. A second call finds the keys added by the
// first and only replaces their values, so the list does not keep growing.
std::string config_serialize() {
    merge(config_entries, settings, key_bindings);
    return render(config_entries);
}

bool config_save(const char* path) {
    const std::string target = file_write_target(path);
    // Checked before config_serialize, so a refused save leaves config_entries unchanged. A
    // missing file passes the check and is created by the write.
    if(file_exists(target.c_str()) && !file_is_regular(target.c_str())) {
        log_warn("'config.ini' is not a regular file, not saving the settings");
        return false;
    }
    std::string bytes = config_serialize();
    return file_write_atomic(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

bool config_create_default(const char* path) {
    if(file_exists(path))
        return false;
    Settings defaults;
    config_defaults(defaults);
    // register_bindings fills only the global list, so the current bindings are set aside while
    // the defaults are built and put back afterwards.
    List<KeyBinding> saved_bindings = key_bindings;
    list_clear(key_bindings);
    register_bindings();
    // A local list, so the default entries do not mix with those in config_entries.
    List<ConfigEntry> entries;
    list_create(entries);
    merge(entries, defaults, key_bindings);
    // Restored before the write, so the early return on a failed write also leaves the user's
    // bindings in place.
    key_bindings = saved_bindings;
    std::string bytes = render(entries);
    if(!file_write_atomic(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())))
        return false;
    log_info("Created '%s' with the default settings", path);
    return true;
}
