// SPDX-License-Identifier: GPL-3.0-or-later
// Player: the record of one player slot, the 256 slots, and the movement rules
// every side runs alike: the fixed 1/60 s step of living players and dead
// bodies, the local update from keys and view, and remote view smoothing.
//
// Frames: every Player vector is in the game frame (x, y up, z; blocks). The
// step works in the wire frame (x, z, 63 - y) inside and converts back.
// Velocities are blocks per 1/32 s; everything falls at 32 blocks/s^2.
// Times are seconds of the caller's clock ("now"), passed in.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "sim/vec3.h"
#include "sim/worldquery.h"

inline constexpr int PLAYERS_MAX = 256;
inline constexpr int PLAYER_NAME_MAX = 16; // characters, a NUL follows
inline constexpr float PLAYER_STEP = 1.0F / 60.0F;

// Bits of `input_keys` (the protocol's input byte).
inline constexpr uint8_t INPUT_FORWARD = 1u << 0;
inline constexpr uint8_t INPUT_BACKWARD = 1u << 1;
inline constexpr uint8_t INPUT_LEFT = 1u << 2;
inline constexpr uint8_t INPUT_RIGHT = 1u << 3;
inline constexpr uint8_t INPUT_JUMP = 1u << 4;
inline constexpr uint8_t INPUT_CROUCH = 1u << 5;
inline constexpr uint8_t INPUT_SNEAK = 1u << 6;
inline constexpr uint8_t INPUT_SPRINT = 1u << 7;
inline constexpr uint8_t INPUT_MOVE = INPUT_FORWARD | INPUT_BACKWARD | INPUT_LEFT | INPUT_RIGHT;
// Bits of `input_buttons`.
inline constexpr uint8_t BUTTON_PRIMARY = 1u << 0;
inline constexpr uint8_t BUTTON_SECONDARY = 1u << 1;

// Values of `held_tool`.
inline constexpr uint8_t TOOL_SPADE = 0;
inline constexpr uint8_t TOOL_BLOCK = 1;
inline constexpr uint8_t TOOL_GUN = 2;
inline constexpr uint8_t TOOL_GRENADE = 3;

struct Player {
    char name[PLAYER_NAME_MAX + 1] = {};
    Vec3 pos;                // body reference point; body 0.45 above to 2.25 below (1.35 crouched)
    Vec3 orientation;        // unit view direction
    Vec3 orientation_smooth; // smoothed view for the drawn model (not unit)
    Vec3 casing_pos;         // shell casing exit, written by the model renderer
    Vec3 casing_dir;         // its ejection direction
    float last_shot_time = 0.0F;
    int32_t ammo = 0;         // shots in the clip
    int32_t ammo_reserve = 0; // shots in reserve
    float item_use_time = 0.0F;
    uint8_t item_use_active = 0;
    uint8_t item_use_kind = 0; // 1 primary swing, 2 secondary swing
    int32_t score = 0;
    int8_t team = -1;      // 0, 1; -1 spectator
    uint8_t weapon = 0;    // 0 rifle, 1 SMG, 2 shotgun
    uint8_t held_tool = 0; // TOOL_*
    uint8_t alive = 0;
    uint8_t connected = 0;
    float last_use_time = 0.0F; // gates the 0.5 s tool cool-down
    float item_lower_time = 0.0F;
    float item_raise_time = 0.0F;
    uint8_t item_switching = 0;
    uint8_t block_color[3] = {}; // red, green, blue
    uint8_t input_keys = 0;      // INPUT_*
    uint8_t input_buttons = 0;   // BUTTON_*
    float primary_press_time = 0.0F;
    float secondary_press_time = 0.0F;
    uint8_t jump_request = 0;
    uint8_t airborne = 0;
    uint8_t wade = 0;
    float last_climb_time = 0.0F;
    Vec3 velocity; // blocks per 1/32 s
    Vec3 eye;      // position after the last step with the step-up smoothing
    float last_step_sound_time = 0.0F;
    float last_leg_swing_time = 0.0F;
    uint8_t leg_swing = 0;
};

struct Players {
    std::array<Player, PLAYERS_MAX> slot{};
    uint8_t local_player_id = 0;
    float local_view_height = 0.0F; // height the local player's own model is drawn at
};

// Sets the name, cut at 16 characters (or at a NUL within them).
void player_set_name(Player& player, std::string_view name);

// What a step asks the caller to play; the sounds are played elsewhere.
enum class LandSound : uint8_t { NONE, LAND, WATER_LAND, FALL_HURT };
struct PlayerStepEvents {
    bool jump = false; // "wav/jump.wav", or "wav/waterjump.wav" when water_jump
    bool water_jump = false;
    LandSound land = LandSound::NONE;
    float fall_speed = 0.0F; // vertical speed before the landing (blocks per 1/32 s)
    bool footstep = false;   // one of four footsteps (wade sounds when `wade`)
    bool climbed = false;    // a step-up happened this step
};

// Outside the 512 x 512 area is solid, above the map free, the bottom layer is
// tested one higher and below it everything is solid. Non-finite points are solid.
bool physics_clip_point(const WorldQuery& world, float wx, float wy, float wz);
// Any solid cell touching the box (game frame, touching faces count)?
bool physics_box_hits_map(const WorldQuery& world, Vec3 min, Vec3 max);
// The same test with the corners as arrays (the cameras' boxes). Only cells
// inside the 512 x 64 x 512 map are asked about; a box with a non-finite
// corner counts as hitting.
bool physics_box_hits(const WorldQuery& world, const float min[3], const float max[3]);

// One 1/60 s step of a connected player: the living step or the body's fall.
// `local_view_height` is given for the local player only; the step writes it.
PlayerStepEvents player_physics_step(Player& player, const WorldQuery& world, float now,
                                     float* local_view_height = nullptr);
// The living step alone and the dead body's fall alone.
PlayerStepEvents player_step_alive(Player& player, const WorldQuery& world, float now, float* local_view_height);
void player_step_dead(Player& player, const WorldQuery& world);
// Every connected slot 0..255 in order; events per slot (untouched slots get none).
void players_physics_step(Players& players, const WorldQuery& world, float now,
                          std::array<PlayerStepEvents, PLAYERS_MAX>& events);

// Damage a landing deals on the server: 0 unless the landing hurts (fall speed
// above 0.58), then growing with the speed, at most 100.
int32_t player_fall_damage(float fall_speed);

// The held keys and view of the local user for one sub-step.
struct LocalControls {
    bool forward = false, backward = false, left = false, right = false;
    bool jump = false, crouch = false, sneak = false, sprint = false;
    bool primary = false, secondary = false;
    bool chat_open = false;
    bool hold_down_sights = false;
    float rx = 0.0F; // camera polar angle from straight up
    float ry = 0.0F; // camera heading
};
// The local update of one sub-step of dt seconds in first person (the caller
// has applied the tool fallback first). Returns the camera position.
Vec3 player_local_update(Players& players, const WorldQuery& world, const LocalControls& controls, float now, float dt);
// Smooths the drawn view of every connected player but the local one.
void players_smooth_remote(Players& players, float dt);
// A player's view height for the camera and shots: eye + 1.1, or 1.05 crouched.
Vec3 player_view_point(const Player& player);

// For the side that checks reported positions: could the player's movement
// have taken it from where it is to `reported` within `elapsed` seconds? Not
// faster than sprinting (with some slack for the network), not into solid
// cells, and not through them at head height.
inline constexpr float PLAYER_REACH_SPEED = 12.0F; // blocks per second, above sprinting's 10.4
inline constexpr float PLAYER_REACH_SLACK = 1.5F;  // blocks
bool player_position_reachable(const WorldQuery& world, const Player& player, Vec3 reported, float elapsed);
