// SPDX-License-Identifier: GPL-3.0-or-later
// Camera input: key state, mouse buttons and cursor capture read here, the
// camera maths in sim; first person runs the local player's update.
#include "client/camerainput.h"

#include <GLFW/glfw3.h>

#include "base/config.h"
#include "client/app.h"
#include "client/keys.h"
#include "client/network.h"
#include "client/players.h"
#include "client/screens.h"
#include "client/tooluse.h"
#include "client/weapons.h"
#include "platform/window.h"
#include "sim/camera.h"
#include "sim/player.h"
#include "sim/worldquery.h"

namespace {

// The game's keys reach the player and the camera only on the in-game screen;
// a menu open over the game takes them (typing into a text box walks nobody).
bool game_keys_live(const App& app) {
    return app.screen == &screen_ingame;
}

CameraKeys camera_keys_held(const App& app) {
    if(!game_keys_live(app))
        return CameraKeys{};
    return CameraKeys{
        key_state[ACTION_MOVE_FORWARD] != 0, key_state[ACTION_MOVE_BACKWARD] != 0, key_state[ACTION_MOVE_LEFT] != 0,
        key_state[ACTION_MOVE_RIGHT] != 0,   key_state[ACTION_JUMP] != 0,          key_state[ACTION_CROUCH] != 0,
    };
}

// A mouse button held down now (false without a window).
bool mouse_held(int button) {
    GLFWwindow* w = window_handle();
    return w && window_mousemode() == MouseMode::Captured && glfwGetMouseButton(w, button) == GLFW_PRESS;
}

} // namespace

bool camera_local_aiming(const Camera& cam, const Players& players) {
    const Player& p = players_local(players);
    return cam.mode == CAMERAMODE_FPS && p.held_tool == TOOL_GUN && (p.input_buttons & BUTTON_SECONDARY);
}

void camerainput_look(MouseLook& mouse, Camera& cam, double x, double y, bool captured, bool aiming, float sensitivity,
                      bool invert_y) {
    const double dx = x - mouse.x, dy = y - mouse.y;
    const bool had_previous = mouse.has_previous;
    mouse = MouseLook{true, x, y};
    if(!captured || !had_previous)
        return;
    const float s = sensitivity / 5.0F * 0.002F * (aiming ? 0.5F : 1.0F);
    camera_turn(cam, static_cast<float>(dx) * s, static_cast<float>(invert_y ? -dy : dy) * s);
}

void camera_mouse_look(App& app, double x, double y) {
    camerainput_look(app.mouse, app.camera, x, y, window_mousemode() == MouseMode::Captured,
                     camera_local_aiming(app.camera, app.players), settings.mouse_sensitivity, settings.inverty != 0);
}

void camera_update(App& app, float now, float dt) {
    Camera& cam = app.camera;
    const MapWorld world = worldquery_of(app.world);
    if(cam.mode == CAMERAMODE_FPS) {
        // The held tool's out-of-stock fallback runs before the local player moves.
        if(app.network.joined)
            tooluse_run(app, now,
                        [](ToolUse& use, ToolContext& ctx, ToolOutput& out) { weapons_fallback(use, ctx, out); });
        const LocalControls controls = players_local_controls(
            key_state, cam, app.chat.mode != CHAT_MODE_CLOSED || !game_keys_live(app), settings.hold_down_sights != 0,
            mouse_held(GLFW_MOUSE_BUTTON_LEFT), mouse_held(GLFW_MOUSE_BUTTON_RIGHT));
        players_first_person(app.players, cam, world, controls, now, dt);
    }
    camera_step_players(cam, app.players, camera_keys_held(app), dt, world);
}
