// SPDX-License-Identifier: GPL-3.0-or-later
// The in-game screen's tool input: which key releases are tool actions, when
// the buttons, wheel and tool keys reach the weapons module (first person,
// joined, chat closed, no selection menu), and the follow-mode buttons that
// step between followed players. The slots queue tool commands that the next
// fixed step runs (tooluse_queue).
#pragma once

#include <cstdint>

#include "sim/build.h"

struct App;

struct Camera;
struct Chat;
struct HudIngame;
struct Players;

enum class HudToolAction : uint8_t { NONE, SELECT, LAST_TOOL, RELOAD, PALETTE, SAMPLE };

// What one key action asks of the weapons module.
struct HudToolKey {
    HudToolAction what = HudToolAction::NONE;
    uint8_t tool = 0;                    // SELECT: TOOL_*
    PaletteKey palette = PaletteKey::UP; // PALETTE
};

// The tool action bound to a key action (NONE for every other action).
HudToolKey hud_tool_key(int action);

// The records that decide whether tool input reaches the weapons.
struct HudToolGate {
    const HudIngame* hud = nullptr;
    const Chat* chat = nullptr;
    const Camera* camera = nullptr;
    bool joined = false;
};

// Keys: first person, joined, chat closed, no selection menu open.
bool hud_tool_keys_live(const HudToolGate& gate);
// Buttons and wheel: as the keys, and the cursor is captured (no exit prompt).
bool hud_tool_buttons_live(const HudToolGate& gate);

// A button press in spectator (mode 2) or follow (mode 3) mode: left steps to
// the previous followable player, right to the next (spectator mode also starts
// riding along), middle in follow mode picks the nearest. Returns whether the
// camera changed its followed player.
bool hud_follow_button(Camera& cam, const Players& players, int button);

// The screen slots: key actions (after the screen's own key handling decided
// the gate before it ran), mouse buttons and the wheel.
void hud_ingame_tool_key(App& app, int action, int lib_action, bool live);
void hud_ingame_mouseclick(App& app, double x, double y, int button, int action, int ctrl);
void hud_ingame_mousescroll(App& app, double yoffset);
