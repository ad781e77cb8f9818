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
#include "sim/physics.h"
#include "sim/player.h"

namespace {

CameraKeys camera_keys_held() {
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

void camera_mouse_look(double x, double y) {
    camera_mouse_look_with(app_camera(), x, y, window_mousemode() == MouseMode::Captured,
                           camera_local_aiming(app_camera(), app_players()));
}

void camera_update(float dt) {
    Camera& cam = app_camera();
    const MapWorld world = physics_world_query(app_world());
    if(cam.mode == CAMERAMODE_FPS) {
        // The held tool's out-of-stock fallback runs before the local player moves.
        if(app_network().joined)
            tooluse_run(window_time(), [](ToolUse& use, ToolContext& ctx, ToolOutput& out) { weapons_fallback(use, ctx, out); });
        const LocalControls controls =
            players_local_controls(key_state, cam, app_chat().mode != CHAT_MODE_CLOSED, settings.hold_down_sights != 0,
                                   mouse_held(GLFW_MOUSE_BUTTON_LEFT), mouse_held(GLFW_MOUSE_BUTTON_RIGHT));
        players_first_person(app_players(), cam, world, controls, window_time(), dt);
    }
    camera_step_players(cam, app_players(), camera_keys_held(), dt, world);
}
