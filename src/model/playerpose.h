// SPDX-License-Identifier: GPL-3.0-or-later
// Player poses: where each body part, the held tool, a dead body and the map
// objects are drawn, as model matrices (game frame, y up) computed from plain
// player values; the spade swing angles, the first-person view offset, and the
// point where a gun ejects its casing. No GL: the draw is render/playerdraw.
//
// Transform sequences are applied to the matrix left to right, each after the
// previous one. "Face (x, y, z)": normalise; rotate about y by -atan2(z, x);
// if y != 0, rotate about z by asin(y). "Turn": rotate by pi/2 about y into
// the models' own axes (model +y forward after the turn).
#pragma once

#include <array>
#include <cstdint>

#include <cglm/cglm.h>

#include "model/modelset.h"

using PoseVec = std::array<float, 3>;

enum class HeldTool : uint8_t { Spade = 0, Block = 1, Gun = 2, Grenade = 3 };

// What a pose needs of one player.
struct PlayerPoseInput {
    PoseVec eye{};                // eye point (game frame)
    PoseVec pos{};                // body position
    PoseVec orientation{};        // view direction as sent (length may differ from 1)
    PoseVec orientation_smooth{}; // smoothed view direction
    PoseVec velocity{};           // blocks per 1/32 s
    bool crouching = false;
    bool sprinting = false;
    bool local = false; // the local player: the figure sits 0.25 higher
    HeldTool tool = HeldTool::Spade;
    uint8_t weapon = 0; // 0 rifle, 1 SMG, 2 shotgun
    bool leg_swing = false;
    float last_leg_swing_time = 0;
    float now = 0;                // seconds
    std::array<float, 2> swing{}; // player_swing_angles (degrees about x, about y)
    bool spade_settled = true;    // at least 0.5 s since the last tool use
    int carried_intel = -1;       // team (0 or 1) of the intel carried on the back, -1 none
    int team = 255;               // colour index of the player's team
    PoseVec block_color{1, 1, 1}; // the player's block colour, channels 0..1 (the held block's tint)
};

// One model draw: the model, its matrix and its colour index.
struct PartDraw {
    ModelId model = ModelId::PlayerHead;
    mat4 matrix;
    int team = 255;
    PoseVec tint{1, 1, 1}; // colour of a colourised model's voxels (the held block)
};

struct PlayerPose {
    std::array<PartDraw, 8> parts{};
    int count = 0;
    // Where the held gun ejects its casing and in which direction (world).
    PoseVec casing_pos{};
    PoseVec casing_dir{};
};

// The full figure: head, torso, carried intel, two legs with the walk swing,
// arms and the held tool.
void player_pose_body(const ModelSet& models, const PlayerPoseInput& in, PlayerPose& out);

// First person: arms (when `draw_arms`) and the held tool attached to the
// view. `view_offset` is player_view_offset's (zero for a dead player);
// `since_last_use` is the time since the last tool use (the use dip);
// `followed` a followed, not local, player (its spade swings); `aiming` hides the gun.
void player_pose_first_person(const ModelSet& models, const PlayerPoseInput& in, const PoseVec& view_offset,
                              float since_last_use, bool followed, bool draw_arms, bool aiming, PlayerPose& out);

// A dead body lying at `pos`, bobbing while it floats in the water layer.
void player_pose_dead(const PlayerPoseInput& in, PlayerPose& out);

// A map object (intel, tent or territory marker) at a wire-frame position
// (x, y, z down): drawn at (x, 63 - z + 1, y).
PartDraw mapobject_pose(ModelId model, float x, float y, float z, int team);

// A name tag over a player, turned toward a camera with polar angle rx and
// heading ry: at (pos.x, eye.y + (1.05 crouching, else 1.1) + 1.25, pos.z),
// scaled so that text of size 64 is about 0.7 blocks tall.
void nametag_pose(const PoseVec& pos, float eye_y, bool crouching, float camera_rx, float camera_ry, mat4 out);
inline constexpr float NAMETAG_TEXT_SIZE = 64.0F;

// Spade swing angles in degrees (about x, about y); both 0 for other tools.
struct SwingInput {
    bool spade = false;
    bool local_first_person = false;
    float since_item_use = 0;  // now - item_use_time
    uint8_t item_use_kind = 0; // 1 primary swing, 2 secondary swing
    uint8_t buttons = 0;       // bit 0 primary, bit 1 secondary
};
std::array<float, 2> player_swing_angles(const SwingInput& in);

// First-person offset of the arms and tool: the walking bob plus, for the
// local player in first person once 0.5 s have passed since the last tool
// use, the gun's recoil kick, the spade's thrust or the grenade wind-up.
struct ViewOffsetInput {
    bool alive = true;
    float horizontal_speed = 0; // |(vx, vz)|, blocks per 1/32 s
    float now = 0;
    bool local_first_person = false;
    float since_last_use = 1e9F;
    HeldTool tool = HeldTool::Spade;
    uint8_t weapon = 0;
    float since_shot = 1e9F;   // since the local player's last shot
    float weapon_delay = 0.5F; // seconds between shots of the weapon
    bool clip_empty = false;
    float since_item_use = 1e9F;
    uint8_t item_use_kind = 0;
    bool primary_held = false;
    float since_primary_press = 0;
};
PoseVec player_view_offset(const ViewOffsetInput& in);

// Recoil kick of each weapon in the first-person view.
inline constexpr std::array<float, 3> PLAYER_RECOIL = {0.3F, 0.125F, 0.75F};
