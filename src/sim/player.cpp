// SPDX-License-Identifier: GPL-3.0-or-later
// Player movement: the fixed step of living players and bodies, the local
// update and the remote view smoothing, all over a WorldQuery.
#include "sim/player.h"

#include <algorithm>
#include <cmath>

namespace {

// Moves players through the block map in fixed 1/60 s steps and turns the local user's controls
// into that movement. player_local_update writes keys, buttons, view and a jump request into the
// local slot, and a later step reads them from there. A living step works on a wire-frame copy:
// push, gravity and drag, horizontal move, vertical move, then conversion back. Living bodies
// collide by probing points with physics_clip_point, while dead ones use the box test. The check
// of reported positions reuses the same probes.
constexpr float STEP_MOVE = 32.0F / 60.0F; // blocks per step for one block per 1/32 s
constexpr float HALF_WIDTH = 0.45F;

struct Accel {
    float straight;
    float diagonal;
};

float step_acceleration(const Player& p) {
    const uint8_t k = p.input_keys;
    Accel a{0.016666668F, 0.011785113F};
    if(p.airborne)
        a = {0.0016666668F, 0.0011785114F};
    else if(k & INPUT_CROUCH)
        a = {0.0050000004F, 0.003535534F};
    else if(((p.input_buttons & BUTTON_SECONDARY) && p.held_tool == TOOL_GUN) || (k & INPUT_SNEAK))
        a = {0.008333334F, 0.0058925566F};
    else if(k & INPUT_SPRINT)
        a = {0.021666666F, 0.015320647F};
    const bool diagonal = (k & (INPUT_FORWARD | INPUT_BACKWARD)) && (k & (INPUT_LEFT | INPUT_RIGHT));
    return diagonal ? a.diagonal : a.straight;
}

// The two side points at every body level, from z = top down to -1.36.
bool side_blocked(const WorldQuery& w, Vec3 a, Vec3 b, float nz, float top) {
    // Standing, the levels are 1.35, 0.45, -0.45 and -1.35; crouched, 0.9, 0 and -0.9. They lie
    // less than a block apart, so no cell fits between them, and -1.36 leaves room for rounding.
    for(float z = top; z >= -1.36F; z -= 0.9F) {
        if(physics_clip_point(w, a.x, a.y, nz + z) || physics_clip_point(w, b.x, b.y, nz + z))
            return true;
    }
    return false;
}

// The two points one block higher at the four levels of a step-up.
bool step_up_free(const WorldQuery& w, Vec3 a, Vec3 b, float nz) {
    constexpr std::array<float, 4> LEVELS = {0.35F, -0.55F, -1.45F, -2.35F};
    for(float z : LEVELS) {
        if(physics_clip_point(w, a.x, a.y, nz + z) || physics_clip_point(w, b.x, b.y, nz + z))
            return false;
    }
    return true;
}

// Wire-frame copy of position, velocity and view for one living step. z points down, so a positive
// v.z is a fall and a smaller p.z is higher.
struct WireState {
    Vec3 p, v, o;
};

// The X then Y move with the single-block step-up; true when a step was climbed.
bool move_horizontal(WireState& s, const WorldQuery& w, bool no_climb, float nz, float top) {
    const float nx = s.p.x + s.v.x * STEP_MOVE;
    const float ny = s.p.y + s.v.y * STEP_MOVE;
    bool climbed = false;
    // Only the leading side is probed, 0.45 ahead of the new centre. From x = 10 with v.x = 0.3
    // the centre would reach 10.16 and the probes sit at 10.61.
    const float sx = s.v.x < 0.0F ? -HALF_WIDTH : HALF_WIDTH;
    Vec3 a{nx + sx, s.p.y - HALF_WIDTH, 0}, b{nx + sx, s.p.y + HALF_WIDTH, 0};
    if(!side_blocked(w, a, b, nz, top)) {
        s.p.x = nx;
    } else if(!no_climb && step_up_free(w, a, b, nz)) {
        s.p.x = nx;
        climbed = true;
    } else {
        s.v.x = 0.0F;
    }

    // Y starts from the x just settled, so a move blocked in X still slides along the wall. After
    // a climb in X, a blocked Y keeps its speed but does not move.
    const float sy = s.v.y < 0.0F ? -HALF_WIDTH : HALF_WIDTH;
    a = {s.p.x - HALF_WIDTH, ny + sy, 0};
    b = {s.p.x + HALF_WIDTH, ny + sy, 0};
    if(!side_blocked(w, a, b, nz, top)) {
        s.p.y = ny;
    } else if(no_climb) {
        if(!climbed)
            s.v.y = 0.0F;
    } else if(!climbed) {
        if(step_up_free(w, a, b, nz)) {
            s.p.y = ny;
            climbed = true;
        } else {
            s.v.y = 0.0F;
        }
    }
    return climbed;
}

// Horizontal moves, then the vertical move and the ground test.
bool move_and_clip(Player& pl, WireState& s, const WorldQuery& w, float now) {
    const uint8_t k = pl.input_keys;
    const bool crouch = k & INPUT_CROUCH;
    // Climbing is off while crouching, sprinting or looking down by 30 degrees or more, as o.z is
    // the sine of that angle for a unit view.
    const bool no_climb = crouch || s.o.z >= 0.5F || (k & INPUT_SPRINT);
    const float offset = crouch ? 0.45F : 0.9F;
    float m = crouch ? 0.9F : 1.35F;
    float nz = s.p.z + offset;
    const bool climbed = move_horizontal(s, w, no_climb, nz, m);

    if(climbed) {
        s.v.x *= 0.5F;
        s.v.y *= 0.5F;
        pl.last_climb_time = now;
        nz -= 1.0F;
        m = -1.35F;
    } else {
        if(s.v.z < 0.0F)
            m = -m;
        nz += s.v.z * STEP_MOVE;
    }

    // Assumed until a probe hits. Gravity gives even a standing player a small downward speed, so
    // the feet are tested against the floor again in the next step.
    pl.airborne = 1;
    const float h = nz + m;
    const bool ground = physics_clip_point(w, s.p.x - HALF_WIDTH, s.p.y - HALF_WIDTH, h) ||
                        physics_clip_point(w, s.p.x - HALF_WIDTH, s.p.y + HALF_WIDTH, h) ||
                        physics_clip_point(w, s.p.x + HALF_WIDTH, s.p.y - HALF_WIDTH, h) ||
                        physics_clip_point(w, s.p.x + HALF_WIDTH, s.p.y + HALF_WIDTH, h);
    if(ground) {
        // A hit while rising is a ceiling: the speed is lost but the player stays airborne. wade
        // is renewed on ground contact alone, so it keeps its value through a jump.
        if(s.v.z >= 0.0F) {
            pl.airborne = 0;
            pl.wade = s.p.z > 61.0F;
        }
        s.v.z = 0.0F;
    } else {
        s.p.z = nz - offset;
    }
    return climbed;
}

// Reads the game-frame velocity, so it must run after that is stored. The sound needs more than
// 0.125 blocks per 1/32 s, or 4 blocks per second; the leg swing also runs when crouched or
// airborne.
void footsteps(Player& pl, PlayerStepEvents& ev, float now) {
    const uint8_t k = pl.input_keys;
    if(!(k & INPUT_MOVE))
        return;
    const float interval = (k & INPUT_SPRINT) ? 0.3846154F : 0.5F;
    const float speed2 = pl.velocity.x * pl.velocity.x + pl.velocity.z * pl.velocity.z;
    if(now - pl.last_step_sound_time > interval && !(k & (INPUT_CROUCH | INPUT_SNEAK)) && !pl.airborne &&
       speed2 > 0.015625F) {
        ev.footstep = true;
        pl.last_step_sound_time = now;
    }
    if(now - pl.last_leg_swing_time > interval) {
        pl.last_leg_swing_time = now;
        pl.leg_swing = !pl.leg_swing;
    }
}

} // namespace

bool physics_clip_point(const WorldQuery& world, float wx, float wy, float wz) {
    if(!std::isfinite(wx) || !std::isfinite(wy) || !std::isfinite(wz))
        return true;
    if(wx < 0.0F || wx >= 512.0F || wy < 0.0F || wy >= 512.0F)
        return true;
    if(wz < 0.0F)
        return false;
    if(wz >= 64.0F)
        return true;
    int32_t k = static_cast<int32_t>(wz);
    // A point at z = 63.4 asks about cell 62, so where that cell is free the body can sink through
    // the bottom layer until z reaches 64.
    if(k == 63)
        k = 62;
    return world.solid(static_cast<int32_t>(wx), static_cast<int32_t>(wy), k);
}

bool physics_box_hits_map(const WorldQuery& world, Vec3 min, Vec3 max) {
    if(!vec3_finite(min) || !vec3_finite(max))
        return true;
    auto lo = [](float v, int32_t hi) {
        return std::clamp(static_cast<int32_t>(std::clamp(std::floor(v) - 1.0F, -1.0F, 1e6F)), 0, hi);
    };
    auto up = [](float v, int32_t hi) {
        return std::clamp(static_cast<int32_t>(std::clamp(std::ceil(v) + 1.0F, -1.0F, 1e6F)), 0, hi);
    };
    const int32_t x0 = lo(min.x, 512), x1 = up(max.x, 512);
    const int32_t z0 = lo(min.z, 512), z1 = up(max.z, 512);
    const int32_t y0 = lo(min.y, 64), y1 = up(max.y, 64);
    for(int32_t x = x0; x < x1; ++x) {
        for(int32_t z = z0; z < z1; ++z) {
            for(int32_t y = y0; y < y1; ++y) {
                const float fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
                const bool touches = fx + 1.0F >= min.x && fx <= max.x && fy + 1.0F >= min.y && fy <= max.y &&
                                     fz + 1.0F >= min.z && fz <= max.z;
                if(touches && world_solid_game(world, x, y, z))
                    return true;
            }
        }
    }
    return false;
}

bool physics_box_hits(const WorldQuery& world, const float min[3], const float max[3]) {
    return physics_box_hits_map(world, Vec3{min[0], min[1], min[2]}, Vec3{max[0], max[1], max[2]});
}

PlayerStepEvents player_step_alive(Player& pl, const WorldQuery& world, float now, float* local_view_height) {
    PlayerStepEvents ev;
    WireState s{vec3_game_to_wire(pl.pos), vec3_game_to_wire_dir(pl.velocity), vec3_game_to_wire_dir(pl.orientation)};
    const uint8_t k = pl.input_keys;
    if(pl.jump_request) {
        ev.jump = true;
        ev.water_jump = pl.wade;
        pl.jump_request = 0;
        s.v.z = -0.36F;
    }
    const float a = step_acceleration(pl);
    // Forward and backward use the unnormalised view, so looking up or down slows
    // walking; sideways needs a horizontal view and is skipped without one.
    if(k & INPUT_FORWARD) {
        s.v.x += s.o.x * a;
        s.v.y += s.o.y * a;
    } else if(k & INPUT_BACKWARD) {
        s.v.x -= s.o.x * a;
        s.v.y -= s.o.y * a;
    }
    const float len = std::sqrt(s.o.x * s.o.x + s.o.y * s.o.y);
    if(len > 0.0F && std::isfinite(len)) {
        if(k & INPUT_LEFT) {
            s.v.x -= -s.o.y / len * a;
            s.v.y -= s.o.x / len * a;
        } else if(k & INPUT_RIGHT) {
            s.v.x += -s.o.y / len * a;
            s.v.y += s.o.x / len * a;
        }
    }
    s.v.z = (s.v.z + 1.0F / 60.0F) / 1.0166667F;
    const float drag = pl.wade ? 1.1F : (pl.airborne ? 1.0166667F : 1.0666667F);
    s.v.x /= drag;
    s.v.y /= drag;
    const float f = s.v.z;

    ev.climbed = move_and_clip(pl, s, world, now);

    Vec3 eye = s.p;
    const float g = pl.last_climb_time - now;
    if(g > -0.25F && !(k & INPUT_CROUCH))
        eye.z += (g + 0.25F) * 4.0F; // the view rises over a quarter second after a step-up
    if(local_view_height != nullptr)
        *local_view_height = store_z_to_game_y(eye.z);

    if(s.v.z == 0.0F && f > 0.24F) {
        s.v.x *= 0.5F;
        s.v.y *= 0.5F;
        ev.fall_speed = f;
        ev.land = f > 0.58F ? LandSound::FALL_HURT : (pl.wade ? LandSound::WATER_LAND : LandSound::LAND);
    }
    pl.pos = vec3_wire_to_game(s.p);
    pl.eye = vec3_wire_to_game(eye);
    pl.velocity = vec3_wire_to_game_dir(s.v);
    footsteps(pl, ev, now);
    return ev;
}

// Works in the game frame, where falling is negative y. On contact the body stays put and bounces:
// a y speed of -0.5 becomes 0.18, and x and z drop to 36%.
void player_step_dead(Player& pl, const WorldQuery& world) {
    pl.velocity.y -= 1.0F / 60.0F;
    const Vec3 c = pl.pos + pl.velocity * STEP_MOVE;
    const Vec3 half{0.35F, 0.075F, 0.35F};
    if(!physics_box_hits_map(world, c - half, c + half))
        pl.pos = c;
    else
        pl.velocity = {0.36F * pl.velocity.x, -0.36F * pl.velocity.y, 0.36F * pl.velocity.z};
}

PlayerStepEvents player_physics_step(Player& player, const WorldQuery& world, float now, float* local_view_height) {
    if(!player.connected)
        return {};
    if(!player.alive) {
        player_step_dead(player, world);
        return {};
    }
    return player_step_alive(player, world, now, local_view_height);
}

void players_physics_step(Players& players, const WorldQuery& world, float now,
                          std::array<PlayerStepEvents, PLAYERS_MAX>& events) {
    for(int i = 0; i < PLAYERS_MAX; ++i) {
        float* view = i == players.local_player_id ? &players.local_view_height : nullptr;
        events[static_cast<size_t>(i)] = player_physics_step(players.slot[static_cast<size_t>(i)], world, now, view);
    }
}

void player_set_name(Player& player, std::string_view name) {
    const size_t n = std::min({name.size(), static_cast<size_t>(PLAYER_NAME_MAX), name.find('\0')});
    std::fill(std::begin(player.name), std::end(player.name), '\0');
    std::copy_n(name.data(), n, player.name);
}

int32_t player_fall_damage(float fall_speed) {
    // The negation makes NaN deal no damage. A speed of 0.8 gives 10 + 0.22 * 200 = 54.
    if(!(fall_speed > 0.58F))
        return 0;
    const float d = 10.0F + (fall_speed - 0.58F) * 200.0F;
    return d >= 100.0F ? 100 : static_cast<int32_t>(d);
}

Vec3 player_view_point(const Player& player) {
    const float h = (player.input_keys & INPUT_CROUCH) ? 1.05F : 1.1F;
    return {player.eye.x, player.eye.y + h, player.eye.z};
}

namespace {

// Standing up, or ducking, from the crouch key.
void local_crouch(Player& pl, float& view_height, const WorldQuery& w, bool crouch_held) {
    const Vec3 p = vec3_game_to_wire(pl.pos);
    // Standing up needs room. On the ground the feet stay and the head would reach p.z - 1.35; in
    // the air the centre stays and the feet go down to p.z + 2.25. If blocked, the crouch bit
    // stays set for a later try.
    if((pl.input_keys & INPUT_CROUCH) && !crouch_held) {
        const float h = pl.airborne ? p.z + 2.25F : p.z - 1.35F;
        const bool blocked = physics_clip_point(w, p.x - HALF_WIDTH, p.y - HALF_WIDTH, h) ||
                             physics_clip_point(w, p.x - HALF_WIDTH, p.y + HALF_WIDTH, h) ||
                             physics_clip_point(w, p.x + HALF_WIDTH, p.y - HALF_WIDTH, h) ||
                             physics_clip_point(w, p.x + HALF_WIDTH, p.y + HALF_WIDTH, h);
        if(blocked)
            return;
        if(!pl.airborne) {
            pl.pos.y += 0.9F;
            pl.eye.y += 0.9F;
            view_height += 0.9F;
        }
        pl.input_keys &= static_cast<uint8_t>(~INPUT_CROUCH);
    } else if(!(pl.input_keys & INPUT_CROUCH) && crouch_held) {
        pl.input_keys |= INPUT_CROUCH;
        if(!pl.airborne) {
            pl.pos.y -= 0.9F;
            pl.eye.y -= 0.9F;
            view_height -= 0.9F;
        }
    }
}

void set_bit(uint8_t& bits, uint8_t bit, bool on) {
    bits = on ? static_cast<uint8_t>(bits | bit) : static_cast<uint8_t>(bits & ~bit);
}

} // namespace

Vec3 player_local_update(Players& players, const WorldQuery& world, const LocalControls& c, float now, float dt) {
    Player& pl = players.slot[players.local_player_id];
    pl.alive = 1;
    pl.connected = 1;
    players.local_view_height = pl.eye.y - 0.4F * pl.velocity.y;
    if(!c.chat_open) {
        set_bit(pl.input_keys, INPUT_FORWARD, c.forward);
        set_bit(pl.input_keys, INPUT_BACKWARD, c.backward);
        set_bit(pl.input_keys, INPUT_LEFT, c.left);
        set_bit(pl.input_keys, INPUT_RIGHT, c.right);
        // Crouch goes through local_crouch, not set_bit, because the body must change height with
        // the bit and may lack the room to stand.
        local_crouch(pl, players.local_view_height, world, c.crouch);
        set_bit(pl.input_keys, INPUT_SNEAK, c.sneak);
        set_bit(pl.input_keys, INPUT_JUMP, c.jump);
        set_bit(pl.input_keys, INPUT_SPRINT, c.sprint);
        if(c.jump && !pl.airborne)
            pl.jump_request = 1;
    }
    const Vec3 camera = player_view_point(pl);
    // Sprinting holds the item down by renewing item_lower_time. After release the raise starts
    // once: item_switching bars this branch until tool_item_frame clears it, when the 0.4 s are
    // over.
    if(c.sprint && !c.chat_open) {
        pl.item_lower_time = now;
    } else if(now - pl.item_lower_time < 0.4F && !pl.item_switching) {
        pl.item_raise_time = now;
        pl.item_switching = 1;
    }
    set_bit(pl.input_buttons, BUTTON_PRIMARY, c.primary);
    if(pl.held_tool != TOOL_GUN)
        set_bit(pl.input_buttons, BUTTON_SECONDARY, c.secondary);
    else if(c.hold_down_sights && !pl.item_switching)
        set_bit(pl.input_buttons, BUTTON_SECONDARY, c.secondary);
    if(c.chat_open) {
        pl.input_keys = 0;
        pl.input_buttons = 0;
    }
    const Vec3 t{std::sin(c.rx) * std::sin(c.ry), std::cos(c.rx), std::sin(c.rx) * std::cos(c.ry)};
    // The exponent makes the smoothing independent of the frame rate: dt = 1/60 keeps 0.7, and
    // 1/30 keeps 0.49, the same as two short updates.
    const float k = std::pow(0.7F, 60.0F * dt);
    pl.orientation_smooth = pl.orientation_smooth * k + t * (1.0F - k);
    pl.orientation = vec3_normalize_or(pl.orientation_smooth, t);
    return camera;
}

void players_smooth_remote(Players& players, float dt) {
    const float keep = std::pow(0.9F, 60.0F * dt);
    const float take = std::pow(0.1F, 60.0F * dt);
    for(int i = 0; i < PLAYERS_MAX; ++i) {
        Player& p = players.slot[static_cast<size_t>(i)];
        if(i == players.local_player_id || !p.connected)
            continue;
        p.orientation_smooth = p.orientation_smooth * keep + p.orientation * take;
    }
}

bool player_position_reachable(const WorldQuery& world, const Player& player, Vec3 reported, float elapsed) {
    if(!vec3_finite(reported) || !std::isfinite(elapsed) || elapsed < 0.0F)
        return false;
    // With 0.1 s elapsed the limit is 12 * 0.1 + 1.5 = 2.7 blocks. Height is limited below for
    // rising alone, since a fall may be long.
    const float flat = std::hypot(reported.x - player.pos.x, reported.z - player.pos.z);
    if(flat > PLAYER_REACH_SPEED * elapsed + PLAYER_REACH_SLACK)
        return false;
    // Rising needs jumps and step-ups: at most a jump's height plus the climbing pace.
    if(reported.y - player.pos.y > 2.5F + PLAYER_REACH_SPEED * elapsed * 0.5F)
        return false;
    // The body at the reported place is free at every level the step tests.
    const bool crouch = player.input_keys & INPUT_CROUCH;
    const Vec3 w = vec3_game_to_wire(reported);
    const float nz = w.z + (crouch ? 0.45F : 0.9F);
    const float top = crouch ? 0.9F : 1.35F;
    const Vec3 a{w.x - HALF_WIDTH, w.y - HALF_WIDTH, 0}, b{w.x + HALF_WIDTH, w.y + HALF_WIDTH, 0};
    const Vec3 c{w.x - HALF_WIDTH, w.y + HALF_WIDTH, 0}, d{w.x + HALF_WIDTH, w.y - HALF_WIDTH, 0};
    if(side_blocked(world, a, b, nz, top) || side_blocked(world, c, d, nz, top))
        return false;
    // No wall between the old and the new head.
    Player moved = player;
    moved.eye = reported;
    const Vec3 from = vec3_game_to_wire(player_view_point(player));
    const Vec3 to = vec3_game_to_wire(player_view_point(moved));
    // Four samples per block: 2.3 blocks give 10. The cap bounds the loop, and without movement
    // steps is 0, so the division is not reached.
    const int steps = static_cast<int>(std::ceil(std::min(vec3_length(to - from), 1024.0F) * 4.0F));
    for(int i = 1; i <= steps; ++i) {
        const Vec3 p = from + (to - from) * (static_cast<float>(i) / static_cast<float>(steps));
        if(physics_clip_point(world, p.x, p.y, p.z))
            return false;
    }
    return true;
}
