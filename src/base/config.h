// SPDX-License-Identifier: GPL-3.0-or-later
// Configuration: the live settings record, the key-binding table, the raw
// entries of config.ini ([client] and [controls], unknown keys kept) and the
// registry of user-editable settings shown by the settings screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/list.h"

// Every user setting; subsystems read the fields directly. Defaults are the
// values written by config_defaults().
struct Settings {
    char name[16];             // player name sent when joining, at most 15 characters
    int32_t ambient_occlusion; // chunk meshing shades corners
    float render_distance;     // blocks; not stored in config.ini
    int32_t window_width;      // pixels, follows the framebuffer size
    int32_t window_height;     // pixels, follows the framebuffer size
    int32_t multisamples;      // MSAA samples, 0 = off
    int32_t show_player_arms;
    int32_t fullscreen; // stored inverted as "windowed"
    int32_t greedy_meshing;
    int32_t vsync; // 0 off, 1 swap interval 1, >1 frame cap in frames per second
    float mouse_sensitivity;
    int32_t show_news;
    int32_t show_fps;
    int32_t volume; // 0..10, listener gain volume / 10
    int32_t voxlap_models;
    int32_t force_displaylist;
    int32_t inverty;
    int32_t smooth_fog;
    float camera_fov; // degrees, 70..100
    int32_t hold_down_sights;
    int32_t chat_shadow;
    int32_t hide_enclosed_faces; // meshes leave out faces that only air closed off from the sky sees
};

// settings: the live values. settings_tmp: the copy the settings screen edits.
extern Settings settings, settings_tmp;

// Key action ids (the [controls] binding table). Several bindings may share an
// id; 0 means "no binding" in keyboard events. key_state is indexed by these.
enum KeyAction : int32_t {
    ACTION_NONE = 0,
    ACTION_MOVE_FORWARD = 1,
    ACTION_MOVE_BACKWARD = 2,
    ACTION_MOVE_LEFT = 3,
    ACTION_MOVE_RIGHT = 4,
    ACTION_SNEAK = 5,
    ACTION_CROUCH = 6,
    ACTION_SPRINT = 7,
    ACTION_JUMP = 8,
    ACTION_CUBE_COLOR_UP = 9,
    ACTION_CUBE_COLOR_DOWN = 10,
    ACTION_CUBE_COLOR_LEFT = 11,
    ACTION_CUBE_COLOR_RIGHT = 12,
    ACTION_VIEW_SCORE = 13,
    ACTION_QUIT_GAME = 14,
    ACTION_YES = 15,
    ACTION_NO = 16,
    ACTION_RELOAD = 17,
    ACTION_TOOL_SPADE = 18,
    ACTION_TOOL_BLOCK = 19,
    ACTION_TOOL_GUN = 20,
    ACTION_TOOL_GRENADE = 21,
    ACTION_CUBE_COLOR_SAMPLE = 22,
    ACTION_CHAT_GLOBAL = 23,
    ACTION_CAMERA_MODE_0 = 24,
    ACTION_CAMERA_MODE_1 = 25,
    ACTION_CAMERA_MODE_2 = 26,
    ACTION_CAMERA_MODE_3 = 27,
    ACTION_CHANGE_TEAM = 28,
    ACTION_CHANGE_WEAPON = 29,
    ACTION_ENTER = 30,
    ACTION_BACKSPACE = 31,
    ACTION_VIEW_MAP = 32,
    ACTION_VOLUME_UP = 33,
    ACTION_VOLUME_DOWN = 34,
    ACTION_PASTE = 35,
    ACTION_FULLSCREEN = 36,
    ACTION_SCREENSHOT = 37,
    ACTION_CHAT_COMMAND = 38,
    ACTION_HIDE_HUD = 39,
    ACTION_LAST_TOOL = 40,
    ACTION_NETWORK_STATS = 41,
    ACTION_SHIFT = 42,
    ACTION_SAVE_MAP = 43,
    ACTION_SELECT_1 = 44,
    ACTION_SELECT_2 = 45,
    ACTION_SELECT_3 = 46,
    ACTION_GAME_MENU = 47, // the settings and controls screens over the running game
};
inline constexpr int ACTION_COUNT = 48; // ids 0..47

// One key binding (88 bytes in the original layout; texts zero-terminated).
struct KeyBinding {
    int32_t action;      // KeyAction id
    int32_t key;         // current GLFW key code
    int32_t default_key; // key code at registration (controls screen reset)
    int32_t toggle;      // 1: held state flips on press and clears on screen change
    char name[24];       // [controls] key, empty if not configurable
    char display[24];    // label on the controls screen, empty if not configurable
    char category[24];   // group heading on the controls screen
};

// Sorted by category, then display (unnamed bindings first).
extern List<KeyBinding> key_bindings;

// One key=value line of config.ini as read (or added when saving).
struct ConfigEntry {
    char section[32];
    char key[32];
    char value[32];
};

// File order, followed by keys first written by config_save in this run.
extern List<ConfigEntry> config_entries;

enum SettingsType : int32_t {
    SETTINGS_TYPE_TEXT = 0,
    SETTINGS_TYPE_INT = 1,
    SETTINGS_TYPE_FLOAT = 2,
};

// Writes the display text of preset `index` (whose value is `value`).
using PresetFormat = void (*)(char* buffer, size_t size, int32_t value, int32_t index);

// One editable setting for the settings screen; `value` points into settings_tmp.
struct SettingEntry {
    void* value;  // char[16], int32_t* or float* by `type`
    int32_t type; // SettingsType
    int32_t min;  // lower bound (unused for text)
    int32_t max;  // upper bound; for text the maximum length
    char label[32];
    char help[32];
    int32_t presets[8];
    int32_t preset_count;       // 0 = free entry only
    PresetFormat preset_format; // nullptr: presets shown as plain numbers
};

extern List<SettingEntry> settings_registry;

// Built-in defaults into `s`.
void config_defaults(Settings& s);

// Rebuilds key_bindings, reads `path` (the client's config.ini) into settings,
// key_bindings and config_entries, and rebuilds settings_registry. A missing
// file is fatal (file_load), so start-up calls config_create_default first; a
// folder, FIFO or device named config.ini is not opened for reading (WARN,
// defaults kept).
void config_reload(const char* path = "config.ini");

// Like config_reload but parses `text` as the file contents (cleaned by
// config_clean_text first).
void config_reload_from(std::string_view text);

// The text inih is given: lone CR line endings become LF and NUL bytes are
// dropped (with one WARN line), so no setting after them is lost.
std::string config_clean_text(std::string_view text);

// Writes `path` (the client's config.ini) from config_entries, settings and key_bindings, through a
// temporary file renamed over it (over a symbolic link's target, keeping the
// link). Returns false if the file could not be written or config.ini exists
// as something other than a regular file (left in place).
bool config_save(const char* path = "config.ini");

// When `path` does not exist, writes it with the built-in defaults (logging an
// INFO line) and returns true; returns false if it already exists or cannot be written.
bool config_create_default(const char* path);

// Merges the current settings and key_bindings into config_entries and
// returns the bytes config_save writes (CR LF lines, keys padded to 31 columns).
std::string config_serialize();

// Parsing rules of config.ini values.
int32_t config_parse_int(const char* text);      // decimal, leading blanks, sign, 0 if none
int32_t config_parse_int_auto(const char* text); // base from prefix: 0x hex, 0 octal
float config_parse_float(const char* text);      // decimal floating point, 0 if none

// The first binding with this action id, or nullptr.
KeyBinding* config_find_binding(int32_t action);
