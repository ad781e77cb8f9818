// SPDX-License-Identifier: GPL-3.0-or-later
// The in-game screen: its own state (menus, the chosen team, the released
// cursor, the countdown beeps), the inputs one 2D pass reads, the pass itself
// as a draw list (pure), its keys (pure, returning what the caller sends and
// changes), and `screen_ingame`, the screen record whose slots read the client's
// records. The client's composition root owns the one HudIngame (App::hud).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/hud_ingame_draw.h"
#include "client/screen.h"

struct App;

struct Camera;
struct Chat;
struct GameState;
struct Network;
struct Players;
struct Player;
struct Tracer;

enum class HudMenu : uint8_t { NONE = 0, TEAM = 1, WEAPON = 2 };

inline constexpr uint8_t HUD_NO_TEAM = 255;

struct HudIngame {
    HudMenu menu = HudMenu::NONE;
    uint8_t chosen_team = HUD_NO_TEAM; // 0, 1, or HUD_NO_TEAM before a choice
    bool cursor_released = false;      // the cursor is free and the exit prompt shows
    int sound_counter = 0;             // the last countdown value that beeped
};

// The body part an aimed-at player is aimed at (Part of the weapons' aim).
enum class HudAimPart : uint8_t { TORSO, HEAD, ARMS, LEGS };
struct HudAimTarget {
    uint8_t player_id = 0;
    HudAimPart part = HudAimPart::TORSO;
};

// What the map download shows: bytes received and announced.
struct HudDownload {
    bool loading = false;
    size_t received = 0;
    size_t total = 0;
};

// Everything one 2D pass reads. Pointers are required; the pass reads, never writes them.
struct HudView {
    const GameState* game = nullptr;
    const Players* players = nullptr;
    const Network* network = nullptr;
    const Camera* camera = nullptr;
    const Chat* chat = nullptr;
    HudDownload download;
    float now = 0.0F; // window_time seconds
    int width = 800;  // window pixels
    int height = 600;
    // key states
    bool view_score = false, view_map = false, hide_hud = false, network_stats = false;
    // settings
    bool chat_shadow = false, show_fps = false;
    int fps = 0;
    std::string menu_key = "F10"; // name of the key bound to game_menu (the controls help's last row)
    std::optional<HudAimTarget> aim;
    std::span<const Tracer> tracers; // shots in flight, drawn on the full map
    // Text width in pixels (font_type `font`); hud_text_width in the client.
    float (*measure)(std::string_view text, float size, int font) = nullptr;
};

// What a 2D pass asks its caller to do besides drawing.
struct HudPassEffects {
    int beep = 0; // countdown value (3, 2, 1) whose beep plays now, or 0
    bool render_localplayer = false;
};

// The 2D pass of the in-game screen, in its order, into `list` (cleared
// first). Updates the countdown's sound counter in `hud`.
HudPassEffects hud_ingame_pass(HudIngame& hud, const HudView& view, HudDrawList& list);

// The player whose view the screen shows (local in first person, the followed
// one in spectator follow and follow modes), or nullptr.
const Player* hud_viewed_player(const HudView& view, bool& local);

// --- keys ---

// What the screen's records and the outside world look like to one key.
struct HudKeyWorld {
    HudIngame* hud = nullptr;
    Chat* chat = nullptr;
    GameState* game = nullptr;
    Players* players = nullptr;
    Camera* camera = nullptr;
    bool connected = false;
    bool joined = false;
    int volume = 5;        // settings.volume before the key
    const char* name = ""; // settings.name
    const char* clipboard = nullptr;
    float now = 0.0F; // window_time seconds (chat lines added by keys)
};

// A packet to send: id and payload.
struct HudSend {
    uint8_t id = 0;
    std::vector<uint8_t> payload;
};

// What a key asks of the caller.
struct HudKeyEffects {
    std::vector<HudSend> sends;
    std::optional<bool> capture_cursor; // true: capture, false: free
    bool leave_game = false;            // switch to the server browser
    bool open_menu = false;             // the settings screen over the running game
    std::optional<int> volume;          // the new volume setting
    std::optional<int> camera_mode;     // offline camera modes (F1..F4)
    std::string debug_line;             // logged at debug level when not empty
};

// One key of the in-game screen (arguments as the Screen slot receives them).
HudKeyEffects hud_ingame_key(HudKeyWorld& world, int action, int lib_action, int ctrl, int key);

// Opens the team menu when the game state asks for it (the flag is taken).
void hud_ingame_take_menu_flag(HudIngame& hud, GameState& game);

// The controls help table: 18 rows of (action, key).
struct HudHelpRow {
    const char* action;
    const char* key;
};
inline constexpr std::array<HudHelpRow, 18> HUD_CONTROLS_HELP = {{
    {"Movement", "W S A D"},
    {"Fire", "L. Mouse"},
    {"Gunsight", "R. Mouse"},
    {"Weapons", "1-4/Wheel"},
    {"Reload", "R"},
    {"Jump", "Space"},
    {"Crouch", "CTRL"},
    {"Sneak", "V"},
    {"Sprint", "SHIFT"},
    {"View Score", "TAB"},
    {"Map", "M"},
    {"Change Team", ","},
    {"Change Weapon", "."},
    {"Global Chat", "T"},
    {"Team Chat", "Y"},
    {"Color Select", "Arrow Keys"},
    {"Grab Color", "E"},
    {"Quit", "ESC"},
}};

// The 2D pass over the client's records (app.h), the key states, the
// settings and now = window_time; and drawing it: the team-menu flag taken,
// the pass drawn, render_localplayer set, the countdown beep played.
HudView hud_ingame_gather(App& app);
void hud_ingame_draw(App& app, const HudView& view);

// The screen's 3D items (tool bar, menu figures and guns, status object) over
// the client's records and models; GL, main thread.
void hud_ingame_render_3d(App& app);
// The same at a given time (seconds; the items turn with it).
void hud_ingame_render_3d_at(App& app, float now);

// The in-game screen record.
extern Screen screen_ingame;
