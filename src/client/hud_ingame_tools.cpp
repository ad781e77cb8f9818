// SPDX-License-Identifier: GPL-3.0-or-later
// The in-game screen's tool input: key releases, mouse buttons and the wheel
// queued for the weapons module's fixed step (tooluse_queue), and the follow-mode
// buttons stepping the camera between followed players.
#include "client/hud_ingame_tools.h"

#include <array>
#include <cmath>

#include "base/config.h"
#include "client/app.h"
#include "client/chat.h"
#include "client/hud_ingame.h"
#include "client/network.h"
#include "client/tooluse.h"
#include "client/weapons.h"
#include "platform/window.h"
#include "sim/camera.h"
#include "sim/player.h"

namespace {

// Routes tool keys, mouse buttons and the wheel to the weapons functions, and clicks to the follow
// camera when the tools are not live. Whether an input counts is decided by a HudToolGate: keys
// need a joined player, the first-person camera, closed chat and no menu, and mouse input also
// needs a captured cursor. Accepted input becomes a small lambda that tooluse_run calls with the
// tool state, context and output. A key's gate result comes from the caller, whereas the mouse
// functions build theirs on the spot.
constexpr int LIB_RELEASE = 0; // the window library's release action

struct ToolKeyEntry {
    int action;
    HudToolKey key;
};

// Each row uses only the fields its action needs: the tool matters for SELECT and the palette
// direction for PALETTE; elsewhere 0 and UP are fillers. The array size is written out, so a new
// row needs a higher number.
constexpr std::array<ToolKeyEntry, 11> TOOL_KEYS = {{
    {ACTION_TOOL_SPADE, {HudToolAction::SELECT, TOOL_SPADE, PaletteKey::UP}},
    {ACTION_TOOL_BLOCK, {HudToolAction::SELECT, TOOL_BLOCK, PaletteKey::UP}},
    {ACTION_TOOL_GUN, {HudToolAction::SELECT, TOOL_GUN, PaletteKey::UP}},
    {ACTION_TOOL_GRENADE, {HudToolAction::SELECT, TOOL_GRENADE, PaletteKey::UP}},
    {ACTION_LAST_TOOL, {HudToolAction::LAST_TOOL, 0, PaletteKey::UP}},
    {ACTION_RELOAD, {HudToolAction::RELOAD, 0, PaletteKey::UP}},
    {ACTION_CUBE_COLOR_UP, {HudToolAction::PALETTE, 0, PaletteKey::UP}},
    {ACTION_CUBE_COLOR_DOWN, {HudToolAction::PALETTE, 0, PaletteKey::DOWN}},
    {ACTION_CUBE_COLOR_LEFT, {HudToolAction::PALETTE, 0, PaletteKey::LEFT}},
    {ACTION_CUBE_COLOR_RIGHT, {HudToolAction::PALETTE, 0, PaletteKey::RIGHT}},
    {ACTION_CUBE_COLOR_SAMPLE, {HudToolAction::SAMPLE, 0, PaletteKey::UP}},
}};

HudToolGate live_gate(App& app) {
    return {&app.hud, &app.chat, &app.camera, app.network.joined};
}

} // namespace

// Returns the first match. For an action outside the table it gives a default key, which
// hud_ingame_tool_key tests against NONE.
HudToolKey hud_tool_key(int action) {
    for(const ToolKeyEntry& e : TOOL_KEYS)
        if(e.action == action)
            return e.key;
    return {};
}

bool hud_tool_keys_live(const HudToolGate& gate) {
    return gate.joined && gate.camera->mode == CAMERAMODE_FPS && gate.chat->mode == CHAT_MODE_CLOSED &&
           gate.hud->menu == HudMenu::NONE;
}

// Stricter than the key gate: while the cursor is released, tool keys still work but clicks and
// the wheel do not.
bool hud_tool_buttons_live(const HudToolGate& gate) {
    return hud_tool_keys_live(gate) && !gate.hud->cursor_released;
}

// Left steps to the previous player, right to the next, and middle picks the nearest in follow
// mode only. The result tells whether the followed id changed.
bool hud_follow_button(Camera& cam, const Players& players, int button) {
    const int before = cam.follow_id;
    if(cam.mode == CAMERAMODE_SPECTATOR || cam.mode == CAMERAMODE_FOLLOW) {
        if(button == BUTTON_LEFT || button == BUTTON_RIGHT) {
            if(button == BUTTON_LEFT)
                camera_previous_followed(cam, players);
            else
                camera_next_followed(cam, players);
            if(cam.mode == CAMERAMODE_SPECTATOR)
                cam.follow = true;
        } else if(button == BUTTON_MIDDLE && cam.mode == CAMERAMODE_FOLLOW) {
            camera_nearest_followed(cam, players);
        }
    }
    return cam.follow_id != before;
}

void hud_ingame_tool_key(App& app, int action, int lib_action, bool live) {
    if(!live || lib_action != LIB_RELEASE)
        return;
    const HudToolKey key = hud_tool_key(action);
    ToolCommand command;
    switch(key.what) {
    case HudToolAction::SELECT:
        command.kind = ToolCommandKind::SELECT;
        command.tool = key.tool;
        break;
    case HudToolAction::LAST_TOOL: command.kind = ToolCommandKind::LAST_TOOL; break;
    case HudToolAction::RELOAD: command.kind = ToolCommandKind::RELOAD; break;
    case HudToolAction::PALETTE:
        command.kind = ToolCommandKind::PALETTE;
        command.palette = key.palette;
        break;
    case HudToolAction::SAMPLE: command.kind = ToolCommandKind::SAMPLE; break;
    case HudToolAction::NONE: return;
    }
    tooluse_queue(app, command);
}

void hud_ingame_mouseclick(App& app, double, double, int button, int action, int) {
    const HudToolGate gate = live_gate(app);
    if(hud_tool_buttons_live(gate)) {
        ToolCommand command;
        command.pressed = action == WINDOW_PRESS;
        if(button == BUTTON_LEFT) {
            command.kind = ToolCommandKind::PRIMARY;
            tooluse_queue(app, command);
        } else if(button == BUTTON_RIGHT) {
            command.kind = ToolCommandKind::SECONDARY;
            tooluse_queue(app, command);
        }
        return;
    }
    if(action == WINDOW_PRESS && gate.chat->mode == CHAT_MODE_CLOSED && gate.hud->menu == HudMenu::NONE)
        hud_follow_button(app.camera, app.players, button);
}

void hud_ingame_mousescroll(App& app, double yoffset) {
    if(!hud_tool_buttons_live(live_gate(app)) || !std::isfinite(yoffset))
        return;
    // Whole notches; a smooth wheel's fraction still counts as one notch its way.
    const int notches = static_cast<int>(std::trunc(yoffset));
    const int offset = notches != 0 ? notches : (yoffset > 0 ? 1 : (yoffset < 0 ? -1 : 0));
    if(offset == 0)
        return;
    ToolCommand command;
    command.kind = ToolCommandKind::WHEEL;
    command.offset = offset;
    tooluse_queue(app, command);
}
