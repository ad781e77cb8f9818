// SPDX-License-Identifier: GPL-3.0-or-later
// Camera: modes, turning, spectator flight, view matrix and field of view.
#include "sim/camera.h"

#include <cmath>

#include "sim/player.h"

namespace {

// Spectator half-size of the eye's collision box, blocks.
constexpr float fly_box = 0.4F;

// Tests the box around the eye as if it had already moved by (dx, dy, dz), so a caller can try a
// displacement before committing to it.
bool fly_box_hits(const WorldQuery& world, const float pos[3], float dx, float dy, float dz) {
    const float min[3] = {pos[0] + dx - fly_box, pos[1] + dy - fly_box, pos[2] + dz - fly_box};
    const float max[3] = {pos[0] + dx + fly_box, pos[1] + dy + fly_box, pos[2] + dz + fly_box};
    return physics_box_hits(world, min, max);
}

// Rewritten on every overview sub-step, which holds the eye in place and leaves the listener
// without motion from an earlier mode.
void camera_overview(Camera& cam) {
    cam.pos[0] = 256.0F;
    cam.pos[1] = 79.0F;
    cam.pos[2] = 256.0F;
    cam.velocity[0] = cam.velocity[1] = cam.velocity[2] = 0.0F;
}

// Multiplies the look-at matrix onto what view_out already holds, so the caller must pass an
// initialised matrix. `dir` is relative to the eye and must not be parallel to the up vector, or
// no sideways axis can be derived.
void look_at(const float eye[3], const float dir[3], mat4 view_out) {
    vec3 from = {eye[0], eye[1], eye[2]};
    vec3 to = {eye[0] + dir[0], eye[1] + dir[1], eye[2] + dir[2]};
    vec3 up = {0.0F, 1.0F, 0.0F};
    mat4 view;
    glm_lookat(from, to, up, view);
    glm_mat4_mul(view_out, view, view_out);
}

} // namespace

// The result has unit length. With rx at 1.57 the view is level; ry 0 then looks along +z and ry
// 1.57 along +x. The default rx of 1.79 gives y = -0.22, slightly downward.
void camera_direction(const Camera& cam, float out[3]) {
    out[0] = std::sin(cam.rx) * std::sin(cam.ry);
    out[1] = std::cos(cam.rx);
    out[2] = std::sin(cam.rx) * std::cos(cam.ry);
}

void camera_turn(Camera& cam, float yaw, float pitch) {
    cam.ry -= yaw;
    if(cam.ry > CAMERA_TURN)
        cam.ry -= CAMERA_TURN;
    if(cam.ry < 0.0F)
        cam.ry += CAMERA_TURN;
    cam.rx += pitch;
    cam.rx = std::fmin(std::fmax(cam.rx, CAMERA_RX_MIN), CAMERA_RX_MAX);
}

namespace {

// Steps 1-4 of the flight: the displacement of this sub-step, coasting and
// cancelled per axis by the walls and the map's edges.
void fly_displacement(Camera& cam, const CameraKeys& keys, float dt, const WorldQuery& world) {
    float f[3];
    camera_direction(cam, f);
    float w[3] = {0.0F, 0.0F, 0.0F};
    // Forward wins over backward, left over right and up over down when both keys of a pair are
    // held. Forward follows the pitch too, so looking down while flying forward also descends.
    if(keys.forward) {
        for(int i = 0; i < 3; i++)
            w[i] += f[i];
    } else if(keys.backward) {
        for(int i = 0; i < 3; i++)
            w[i] -= f[i];
    }
    if(keys.left) {
        // Strafing uses the heading a quarter turn to either side and ignores pitch, so it stays
        // level.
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
    // Normalising keeps diagonal flight at the same 32 blocks per second as straight flight. With
    // a key held the three components are overwritten, not accumulated; at 1/60 s the full length
    // is 0.53 blocks. A zero length skips the division and leaves the old displacement to coast.
    if(length > 0.0F)
        for(int i = 0; i < 3; i++)
            v[i] = w[i] / length * 32.0F * dt;
    // Below one block per sub-step the flight coasts to a stop once the keys are released.
    const float coast = std::pow(0.0025F, dt);
    for(int i = 0; i < 3; i++)
        if(std::trunc(v[i]) == 0.0F)
            v[i] *= coast;

    const float* p = cam.pos;
    // The axes are tested in turn, each with the displacement already accepted for the ones before
    // it. A blocked axis is zeroed alone, so the eye slides along a wall instead of sticking to
    // it. Height has a lower limit but no upper one here.
    if(p[0] + v[0] < 0.0F || p[0] + v[0] > 512.0F || fly_box_hits(world, p, v[0], 0.0F, 0.0F))
        v[0] = 0.0F;
    if(p[1] + v[1] < 0.0F || fly_box_hits(world, p, v[0], v[1], 0.0F))
        v[1] = 0.0F;
    if(p[2] + v[2] < 0.0F || p[2] + v[2] > 512.0F || fly_box_hits(world, p, v[0], v[1], v[2]))
        v[2] = 0.0F;
}

// Kept apart from fly_displacement so that camera_step_players can update the flight without
// moving the eye. The velocity written here is a displacement per sub-step.
void fly_move(Camera& cam) {
    for(int i = 0; i < 3; i++) {
        cam.pos[i] += cam.fly_velocity[i];
        cam.velocity[i] = cam.fly_velocity[i];
    }
}

} // namespace

void camera_view_matrix(const Camera& cam, mat4 view) {
    float f[3];
    camera_direction(cam, f);
    if(cam.mode == CAMERAMODE_OVERVIEW) {
        // Looking straight down is parallel to the up vector of look_at, so this mode builds its
        // matrix from a quarter turn about x, applied to points after the shift that brings the
        // eye to the origin.
        vec3 axis = {1.0F, 0.0F, 0.0F};
        vec3 shift = {-cam.pos[0], -cam.pos[1], -cam.pos[2]};
        glm_rotate(view, GLM_PI_2f, axis);
        glm_translate(view, shift);
        return;
    }
    // First person ignores a fixed target and follows the mouse angles directly.
    if(cam.view_fixed && cam.mode != CAMERAMODE_FPS) {
        const float dir[3] = {cam.view_target[0] - cam.pos[0], cam.view_target[1] - cam.pos[1],
                              cam.view_target[2] - cam.pos[2]};
        look_at(cam.pos, dir, view);
        return;
    }
    look_at(cam.pos, f, view);
}

float camera_fov_radians(float fov_degrees) {
    return glm_rad(fov_degrees);
}

float camera_fov_radians(const Camera& cam, float fov_degrees) {
    return cam.aim_zoom ? CAMERA_AIM_FOV : camera_fov_radians(fov_degrees);
}

// ---- Modes that look at players ----

bool camera_followable(const Players& players, int id) {
    if(id < 0 || id >= PLAYERS_MAX)
        return false;
    const Player& p = players.slot[static_cast<size_t>(id)];
    if(!p.connected)
        return false;
    const int8_t local_team = players.slot[players.local_player_id].team;
    return local_team == -1 ? p.team != -1 : p.team == local_team;
}

int camera_find_followed(const Players& players, int start, bool& found) {
    // The remainder of a negative number is negative in C++, so the second step lifts it into
    // range: -1 becomes 255.
    int id = ((start % PLAYERS_MAX) + PLAYERS_MAX) % PLAYERS_MAX;
    for(int tries = 0; tries < 2 * PLAYERS_MAX; tries++) {
        if(camera_followable(players, id)) {
            found = true;
            return id;
        }
        // No advance after the last try, so a failed search that began at 0 ends on 255, the last
        // slot tested.
        if(tries + 1 < 2 * PLAYERS_MAX)
            id = (id + 1) % PLAYERS_MAX;
    }
    found = false;
    return id;
}

namespace {

// Adding PLAYERS_MAX before the remainder keeps a step back from 0 at 255 instead of -1. After a
// full round without a match id is back at its start, so follow_id is unchanged. The distance is
// reset either way.
void step_followed(Camera& cam, const Players& players, int direction) {
    int id = cam.follow_id;
    for(int tries = 0; tries < PLAYERS_MAX; tries++) {
        id = (id + direction + PLAYERS_MAX) % PLAYERS_MAX;
        if(camera_followable(players, id))
            break;
    }
    cam.follow_id = id;
    cam.follow_distance = 0.0F;
}

const Player& followed(const Camera& cam, const Players& players) {
    // The mask relies on PLAYERS_MAX being a power of two and keeps the index inside the slots for
    // whatever value follow_id has.
    return players.slot[static_cast<size_t>(cam.follow_id & (PLAYERS_MAX - 1))];
}

// Validates follow_id (mode 2, step 5); true when the followed player is alive.
bool ride_along_target(Camera& cam, const Players& players) {
    bool found = false;
    cam.follow_id = camera_find_followed(players, cam.follow_id, found);
    return found && followed(cam, players).alive;
}

void set3(float out[3], Vec3 v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// The eye rides in the followed player's head.
void ride_along(Camera& cam, const Player& p) {
    set3(cam.pos, player_view_point(p));
    set3(cam.velocity, p.velocity);
}

bool orbit_box_hits(const WorldQuery& world, Vec3 c) {
    const float min[3] = {c.x - 0.2F, c.y - 0.2F, c.z - 0.2F};
    const float max[3] = {c.x + 0.2F, c.y + 0.2F, c.z + 0.2F};
    return physics_box_hits(world, min, max);
}

Vec3 orbit_centre(const Player& p) {
    return p.alive ? p.pos : Vec3{p.pos.x, p.pos.y + 1.0F, p.pos.z};
}

// Mode 3: the orbit distance behind the followed player, shortened by walls.
void camera_orbit(Camera& cam, const Players& players, float dt, const WorldQuery& world) {
    const bool alive = ride_along_target(cam, players);
    const Player& p = followed(cam, players);
    float fa[3];
    camera_direction(cam, fa);
    const Vec3 f{fa[0], fa[1], fa[2]};
    const Vec3 c = orbit_centre(p);
    float behind = -1.0F, ahead = -1.0F;
    // Probes both directions from the centre in steps of 0.05 up to 4.95 blocks. `behind` becomes
    // the first blocked distance and `ahead` the first free one, both less a margin of 0.1; -1
    // means not found. A wall first touched at 2.0 gives behind = 1.9.
    for(int i = 0; i < 100 && (behind < 0.0F || ahead < 0.0F); i++) {
        const float d = static_cast<float>(i) * 0.05F;
        if(behind < 0.0F && orbit_box_hits(world, c - f * d))
            behind = std::fmax(d - 0.1F, 0.0F);
        if(ahead < 0.0F && !orbit_box_hits(world, c + f * d))
            ahead = std::fmax(d - 0.1F, 0.0F);
    }
    float target = 5.0F;
    // Zero means the way back is blocked within 0.1 of the centre. A negative distance puts the
    // eye on the other side: ahead = 0.5 gives -0.5.
    if(behind == 0.0F)
        target = ahead < 0.0F ? -5.0F : -ahead; // the eye goes in front of the player
    else if(behind > 0.0F)
        target = behind;
    // Moving in is immediate so the eye does not stay inside a wall, while moving out is limited
    // to 8 blocks per second: from 0 to the full 5 takes about 0.6 s.
    if(target < cam.follow_distance)
        cam.follow_distance = target;
    else
        cam.follow_distance = std::fmin(target, cam.follow_distance + 8.0F * dt);
    set3(cam.pos, c - f * cam.follow_distance);
    set3(cam.velocity, p.velocity);
    if(cam.follow && alive)
        ride_along(cam, p);
}

// Mode 4: the eye falls and bounces; at rest it orbits the body.
void camera_death_fall(Camera& cam, const WorldQuery& world, float dt) {
    float* v = cam.death_velocity;
    const float vy = v[1] - 32.0F * dt;
    const float c[3] = {cam.pos[0] + v[0] * dt, cam.pos[1] + vy * dt, cam.pos[2] + v[2] * dt};
    const float min[3] = {c[0] - 0.4F, c[1] - 0.4F, c[2] - 0.4F};
    const float max[3] = {c[0] + 0.4F, c[1] + 0.4F, c[2] + 0.4F};
    if(!physics_box_hits(world, min, max)) {
        v[1] = vy;
        for(int i = 0; i < 3; i++)
            cam.pos[i] = c[i];
    } else {
        v[0] *= 0.5F;
        v[1] *= -0.5F;
        v[2] *= 0.5F;
        if(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) < 0.05F)
            cam.mode = CAMERAMODE_FOLLOW;
    }
    for(int i = 0; i < 3; i++)
        cam.velocity[i] = v[i];
}

bool aims(const Player& p) {
    return p.alive && p.held_tool == TOOL_GUN && (p.input_buttons & BUTTON_SECONDARY) && !(p.input_keys & INPUT_SPRINT);
}

// Where the renderer looks and whether it zooms, for the mode just stepped.
void camera_view_state(Camera& cam, const Players& players) {
    cam.view_fixed = false;
    cam.aim_zoom = false;
    const Player& local = players.slot[players.local_player_id];
    const Player& p = followed(cam, players);
    const bool riding = cam.follow && p.alive && camera_followable(players, cam.follow_id);
    Vec3 target;
    switch(cam.mode) {
    case CAMERAMODE_FPS: cam.aim_zoom = aims(local); return;
    case CAMERAMODE_SPECTATOR:
    case CAMERAMODE_FOLLOW:
        cam.aim_zoom = cam.follow && aims(p);
        if(riding) {
            float fa[3];
            camera_direction(cam, fa);
            // The followed player's smoothed orientation steers the view; the mouse direction
            // stands in when it cannot be normalised.
            const Vec3 view = vec3_normalize_or(p.orientation_smooth, Vec3{fa[0], fa[1], fa[2]});
            target = Vec3{cam.pos[0], cam.pos[1], cam.pos[2]} + view;
        } else if(cam.mode == CAMERAMODE_FOLLOW) {
            target = orbit_centre(p);
        } else {
            return;
        }
        break;
    case CAMERAMODE_DEATH: {
        const Vec3 view = vec3_normalize_or(local.orientation, Vec3{1.0F, 0.0F, 0.0F});
        target = Vec3{cam.pos[0], cam.pos[1], cam.pos[2]} + view;
        break;
    }
    default: return;
    }
    // A look-at needs the target away from the eye.
    if(!vec3_finite(target) || (target.x == cam.pos[0] && target.y == cam.pos[1] && target.z == cam.pos[2]))
        return;
    cam.view_fixed = true;
    set3(cam.view_target, target);
}

} // namespace

void camera_next_followed(Camera& cam, const Players& players) {
    step_followed(cam, players, 1);
}

void camera_previous_followed(Camera& cam, const Players& players) {
    step_followed(cam, players, -1);
}

void camera_nearest_followed(Camera& cam, const Players& players) {
    const Vec3 eye{cam.pos[0], cam.pos[1], cam.pos[2]};
    float best = INFINITY;
    int found = -1;
    for(int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = players.slot[static_cast<size_t>(id)];
        if(id == cam.follow_id || !p.alive || !camera_followable(players, id))
            continue;
        const Vec3 gap = p.pos - eye;
        // Squared distances order the same way as real ones, so no root is needed. On a tie the
        // lower id wins.
        const float d = vec3_dot(gap, gap);
        if(d < best) {
            best = d;
            found = id;
        }
    }
    if(found < 0)
        return;
    cam.follow_id = found;
    cam.follow_distance = 0.0F;
}

void camera_step_players(Camera& cam, const Players& players, const CameraKeys& keys, float dt,
                         const WorldQuery& world) {
    switch(cam.mode) {
    case CAMERAMODE_OVERVIEW: camera_overview(cam); break;
    case CAMERAMODE_SPECTATOR:
        // The flight displacement is computed even while riding along, so it keeps reacting to
        // keys and walls around the eye and carries on from there when the ride ends.
        fly_displacement(cam, keys, dt, world);
        if(cam.follow && ride_along_target(cam, players))
            ride_along(cam, followed(cam, players));
        else
            fly_move(cam);
        break;
    case CAMERAMODE_FOLLOW: camera_orbit(cam, players, dt, world); break;
    case CAMERAMODE_DEATH: camera_death_fall(cam, world, dt); break;
    default: break; // first person: the client placed the eye
    }
    // Reads the mode again, so a death fall that has just come to rest is already treated as
    // follow mode.
    camera_view_state(cam, players);
}

// Must run while cam.pos still holds the eye at the moment of death, since the fall starts there.
void camera_start_death(Camera& cam, const float from[3], uint8_t local_id) {
    const Vec3 away{cam.pos[0] - from[0], cam.pos[1] - from[1], cam.pos[2] - from[2]};
    const Vec3 last{cam.death_velocity[0], cam.death_velocity[1], cam.death_velocity[2]};
    // Eye and killer at one point have no direction between them: keep the
    // last one (straight up before any).
    const Vec3 dir = vec3_normalize_or(away, vec3_normalize_or(last, Vec3{0.0F, 1.0F, 0.0F}));
    set3(cam.death_velocity, dir * 3.0F);
    cam.mode = CAMERAMODE_DEATH;
    cam.follow_distance = 0.0F;
    cam.follow_id = local_id;
}
