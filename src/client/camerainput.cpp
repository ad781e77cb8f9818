// Camera input: key state and cursor capture read here, the camera maths in sim.
#include "client/camerainput.h"

#include "client/app.h"
#include "client/keys.h"
#include "platform/window.h"
#include "sim/camera.h"
#include "sim/physics.h"

namespace {

CameraKeys camera_keys_held() {
    return CameraKeys{
        key_state[ACTION_MOVE_FORWARD] != 0, key_state[ACTION_MOVE_BACKWARD] != 0,
        key_state[ACTION_MOVE_LEFT] != 0,    key_state[ACTION_MOVE_RIGHT] != 0,
        key_state[ACTION_JUMP] != 0,         key_state[ACTION_CROUCH] != 0,
    };
}

} // namespace

void camera_mouse_look(double x, double y) {
    // Aiming (first person, gun held, secondary button) arrives with the local player.
    camera_mouse_look_with(app_camera(), x, y, window_mousemode() == MouseMode::Captured, false);
}

void camera_update(float dt) {
    camera_step(app_camera(), camera_keys_held(), dt, physics_world_query(app_world()));
}
