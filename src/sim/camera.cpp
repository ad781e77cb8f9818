// Camera: modes, mouse look, spectator flight, view matrix and field of view.
#include "sim/camera.h"

#include <cmath>

#include "base/config.h"
#include "sim/physics.h"

namespace {

struct MouseState {
    bool has_previous = false;
    double x = 0.0, y = 0.0;
};

MouseState camera_mouse;

// Spectator half-size of the eye's collision box, blocks.
constexpr float fly_box = 0.4F;

bool fly_box_hits(const WorldQuery& world, const float pos[3], float dx, float dy, float dz) {
    const float min[3] = {pos[0] + dx - fly_box, pos[1] + dy - fly_box, pos[2] + dz - fly_box};
    const float max[3] = {pos[0] + dx + fly_box, pos[1] + dy + fly_box, pos[2] + dz + fly_box};
    return physics_box_hits(world, min, max);
}

void camera_overview(Camera& cam) {
    cam.pos[0] = 256.0F;
    cam.pos[1] = 79.0F;
    cam.pos[2] = 256.0F;
    cam.velocity[0] = cam.velocity[1] = cam.velocity[2] = 0.0F;
}

void look_at(const float eye[3], const float dir[3], mat4 view_out) {
    vec3 from = {eye[0], eye[1], eye[2]};
    vec3 to = {eye[0] + dir[0], eye[1] + dir[1], eye[2] + dir[2]};
    vec3 up = {0.0F, 1.0F, 0.0F};
    mat4 view;
    glm_lookat(from, to, up, view);
    glm_mat4_mul(view_out, view, view_out);
}

} // namespace

void camera_direction(const Camera& cam, float out[3]) {
    out[0] = std::sin(cam.rx) * std::sin(cam.ry);
    out[1] = std::cos(cam.rx);
    out[2] = std::sin(cam.rx) * std::cos(cam.ry);
}

void camera_mouse_reset() {
    camera_mouse.has_previous = false;
}

void camera_mouse_look_with(Camera& cam, double x, double y, bool captured, bool aiming) {
    const double dx = x - camera_mouse.x, dy = y - camera_mouse.y;
    const bool had_previous = camera_mouse.has_previous;
    camera_mouse = MouseState{true, x, y};
    if(!captured || !had_previous)
        return;
    const float s = settings.mouse_sensitivity / 5.0F * 0.002F * (aiming ? 0.5F : 1.0F);
    cam.ry -= static_cast<float>(dx) * s;
    if(cam.ry > CAMERA_TURN)
        cam.ry -= CAMERA_TURN;
    if(cam.ry < 0.0F)
        cam.ry += CAMERA_TURN;
    cam.rx += static_cast<float>(settings.inverty ? -dy : dy) * s;
    cam.rx = std::fmin(std::fmax(cam.rx, CAMERA_RX_MIN), CAMERA_RX_MAX);
}

void camera_fly(Camera& cam, const CameraKeys& keys, float dt, const WorldQuery& world) {
    float f[3];
    camera_direction(cam, f);
    float w[3] = {0.0F, 0.0F, 0.0F};
    if(keys.forward) {
        for(int i = 0; i < 3; i++)
            w[i] += f[i];
    } else if(keys.backward) {
        for(int i = 0; i < 3; i++)
            w[i] -= f[i];
    }
    if(keys.left) {
        w[0] += std::sin(cam.ry + 1.57F);
        w[2] += std::cos(cam.ry + 1.57F);
    } else if(keys.right) {
        w[0] += std::sin(cam.ry - 1.57F);
        w[2] += std::cos(cam.ry - 1.57F);
    }
    if(keys.up)
        w[1] += 1.0F;
    else if(keys.down)
        w[1] -= 1.0F;

    float* v = cam.fly_velocity;
    const float length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if(length > 0.0F)
        for(int i = 0; i < 3; i++)
            v[i] = w[i] / length * 32.0F * dt;
    // Below one block per sub-step the flight coasts to a stop once the keys are released.
    const float coast = std::pow(0.0025F, dt);
    for(int i = 0; i < 3; i++)
        if(std::trunc(v[i]) == 0.0F)
            v[i] *= coast;

    const float* p = cam.pos;
    if(p[0] + v[0] < 0.0F || p[0] + v[0] > 512.0F || fly_box_hits(world, p, v[0], 0.0F, 0.0F))
        v[0] = 0.0F;
    if(p[1] + v[1] < 0.0F || fly_box_hits(world, p, v[0], v[1], 0.0F))
        v[1] = 0.0F;
    if(p[2] + v[2] < 0.0F || p[2] + v[2] > 512.0F || fly_box_hits(world, p, v[0], v[1], v[2]))
        v[2] = 0.0F;

    // Riding along with a followed player arrives with the player records.
    for(int i = 0; i < 3; i++) {
        cam.pos[i] += v[i];
        cam.velocity[i] = v[i];
    }
}

void camera_step(Camera& cam, const CameraKeys& keys, float dt, const WorldQuery& world) {
    switch(cam.mode) {
    case CAMERAMODE_OVERVIEW: camera_overview(cam); break;
    case CAMERAMODE_SPECTATOR: camera_fly(cam, keys, dt, world); break;
    // First person (player_local_update), follow and death camera arrive with player movement.
    default: break;
    }
}

void camera_view_matrix(const Camera& cam, mat4 view) {
    float f[3];
    camera_direction(cam, f);
    if(cam.mode == CAMERAMODE_OVERVIEW) {
        vec3 axis = {1.0F, 0.0F, 0.0F};
        vec3 shift = {-cam.pos[0], -cam.pos[1], -cam.pos[2]};
        glm_rotate(view, GLM_PI_2f, axis);
        glm_translate(view, shift);
        return;
    }
    // First person and spectator look along f; the followed player's view and
    // the orbit of modes 3 and 4 arrive with the player records.
    look_at(cam.pos, f, view);
}

float camera_fov_radians() {
    // The aiming zoom (CAMERA_AIM_FOV) arrives with the player records.
    return glm_rad(settings.camera_fov);
}
