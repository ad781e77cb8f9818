// SPDX-License-Identifier: GPL-3.0-or-later
// Player poses: part matrices, swing angles, view offset and casing point.
#include "model/playerpose.h"

#include <cmath>
#include <numbers>

#include "base/constants.h"

namespace {

constexpr float PI = std::numbers::pi_v<float>;

float deg(float degrees) {
    return degrees * PI / 180.0F;
}

float frac(float v) {
    return v - std::floor(v);
}

void pose_translate(mat4 m, float x, float y, float z) {
    vec3 v = {x, y, z};
    glm_translate(m, v);
}

// Face (x, y, z); a zero vector leaves the matrix as it is.
void pose_face(mat4 m, float x, float y, float z) {
    float len = std::sqrt(x * x + y * y + z * z);
    if(!(len > 0))
        return;
    x /= len;
    y /= len;
    z /= len;
    glm_rotate_y(m, -std::atan2(z, x), m);
    if(y != 0)
        glm_rotate_z(m, std::asin(std::fmax(-1.0F, std::fmin(1.0F, y))), m);
}

void pose_turn(mat4 m) {
    glm_rotate_y(m, PI / 2, m);
}

void pose_anchor(mat4 m, const PlayerPoseInput& in, float extra_y) {
    float h = in.crouching ? 0.8F : 0.85F;
    if(in.local)
        h += 0.25F; // 1.05 crouching, 1.1 standing
    glm_mat4_identity(m);
    pose_translate(m, in.eye[0], in.eye[1] + h + extra_y, in.eye[2]);
}

PartDraw& pose_add(PlayerPose& out, ModelId model, mat4 m, int team) {
    PartDraw& p = out.parts[static_cast<size_t>(out.count++)];
    p.model = model;
    glm_mat4_copy(m, p.matrix);
    p.team = team;
    return p;
}

PoseVec pose_apply(mat4 m, float x, float y, float z) {
    vec4 p = {x, y, z, 1}, r;
    glm_mat4_mulv(m, p, r);
    float w = r[3] != 0 ? r[3] : 1;
    return {r[0] / w, r[1] / w, r[2] / w};
}

ModelId pose_gun(uint8_t weapon) {
    return weapon == 1 ? ModelId::Smg : weapon == 2 ? ModelId::Shotgun : ModelId::Semi;
}

// The hand and what it holds; ends the pose with the casing point.
void pose_held_tool(const ModelSet& models, const PlayerPoseInput& in, mat4 m, bool hide_gun, PlayerPose& out) {
    pose_translate(m, -0.34F, 0, 1);
    ModelId tool = ModelId::Spade;
    switch(in.tool) {
    case HeldTool::Spade: {
        if(in.spade_settled) {
            // Swing the blade about the handle's end.
            const Kv6Model& spade = modelset_get(models, ModelId::Spade);
            float lift = (spade.pivot_z - spade.size_z) * 0.05F;
            pose_translate(m, 0, lift, 0);
            glm_rotate_x(m, deg(in.swing[0]), m);
            glm_rotate_y(m, deg(in.swing[1]), m);
            pose_translate(m, 0, -lift, 0);
        }
        tool = ModelId::Spade;
        break;
    }
    case HeldTool::Block: tool = ModelId::Block; break;
    case HeldTool::Grenade: tool = ModelId::Grenade; break;
    case HeldTool::Gun: tool = pose_gun(in.weapon); break;
    }
    if(!(in.tool == HeldTool::Gun && hide_gun))
        pose_add(out, tool, m, in.team).tint = in.block_color;
    PoseVec a = pose_apply(m, 0.1F, 0, -0.2F), b = pose_apply(m, 1.1F, 0, -0.2F);
    out.casing_pos = a;
    out.casing_dir = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// The two legs with the walk swing.
void pose_legs(const ModelSet& models, const PlayerPoseInput& in, PlayerPose& out) {
    const Kv6Model& torso = modelset_get(models, in.crouching ? ModelId::PlayerTorsoCrouch : ModelId::PlayerTorso);
    const ModelId leg_id = in.crouching ? ModelId::PlayerLegCrouch : ModelId::PlayerLeg;
    const Kv6Model& leg = modelset_get(models, leg_id);
    const PoseVec& f = in.orientation_smooth;
    // Speeds along and across the horizontal facing of `orientation`. The
    // sideways speed is v . (-o.z, o.x): the same value as removing the
    // forward part and dividing by o.x, without the division, so a player
    // facing straight along z keeps a finite swing.
    float ox = in.orientation[0], oz = in.orientation[2];
    float olen = std::sqrt(ox * ox + oz * oz);
    float forward = 0, side = 0;
    if(olen > 0) {
        ox /= olen;
        oz /= olen;
        forward = in.velocity[0] * ox + in.velocity[2] * oz;
        side = in.velocity[2] * ox - in.velocity[0] * oz;
    }
    float period = in.sprinting ? 0.3846154F : 0.5F;
    float w = 2 * ((in.now - in.last_leg_swing_time) / period) - 1;
    if(!in.leg_swing)
        w = -w;
    for(int k = 0; k < 2; k++) {
        float sign = k == 0 ? 1.0F : -1.0F;
        mat4 m;
        pose_anchor(m, in, 0);
        pose_face(m, f[0], 0, f[2]);
        pose_turn(m);
        pose_translate(m, sign * (torso.size_x - leg.size_x) * 0.05F,
                       -torso.size_z * 0.1F * (in.crouching ? 0.6F : 1.0F),
                       in.crouching ? -torso.size_z * 0.1F * 0.75F : 0);
        glm_rotate_x(m, deg(sign * 4 * forward * w * 45), m);
        glm_rotate_z(m, deg(sign * 4 * side * w * 45), m);
        pose_add(out, leg_id, m, in.team);
    }
}

void pose_carried_intel(const ModelSet& models, const PlayerPoseInput& in, PlayerPose& out) {
    const Kv6Model& torso = modelset_get(models, in.crouching ? ModelId::PlayerTorsoCrouch : ModelId::PlayerTorso);
    const Kv6Model& intel = modelset_get(models, ModelId::Intel);
    const PoseVec& f = in.orientation_smooth;
    mat4 m;
    pose_anchor(m, in, 0);
    pose_face(m, -f[2], 0, f[0]);
    const float s = torso.scale;
    pose_translate(m, s * (torso.size_x - intel.size_x) / 2.0F,
                   -s * (torso.pivot_z - torso.size_z / 2.0F + intel.size_z * (in.crouching ? 0.125F : 0.25F)),
                   s * (torso.pivot_y + intel.pivot_y));
    glm_scale_uni(m, intel.scale > 0 ? s / intel.scale : 1);
    if(in.crouching)
        glm_rotate_x(m, -PI / 4, m);
    pose_turn(m);
    pose_add(out, ModelId::Intel, m, in.carried_intel);
}

} // namespace

void player_pose_body(const ModelSet& models, const PlayerPoseInput& in, PlayerPose& out) {
    out.count = 0;
    const PoseVec& f = in.orientation_smooth;
    const Kv6Model& head = modelset_get(models, ModelId::PlayerHead);
    mat4 m;
    // Head, grown with the length of the sent orientation about its neck.
    float olen = std::sqrt(in.orientation[0] * in.orientation[0] + in.orientation[1] * in.orientation[1] +
                           in.orientation[2] * in.orientation[2]);
    pose_anchor(m, in, 0);
    pose_translate(m, 0, (olen * head.scale - head.scale) * head.pivot_z, 0);
    glm_scale_uni(m, olen);
    pose_face(m, f[0], f[1], f[2]);
    pose_turn(m);
    pose_add(out, ModelId::PlayerHead, m, in.team);

    pose_anchor(m, in, 0);
    pose_face(m, f[0], 0, f[2]);
    pose_turn(m);
    pose_add(out, in.crouching ? ModelId::PlayerTorsoCrouch : ModelId::PlayerTorso, m, in.team);

    if(in.carried_intel == 0 || in.carried_intel == 1)
        pose_carried_intel(models, in, out);
    pose_legs(models, in, out);

    pose_anchor(m, in, in.crouching ? -0.1F : -0.2F);
    pose_face(m, f[0], f[1], f[2]);
    pose_turn(m);
    if(in.sprinting && !in.crouching)
        glm_rotate_x(m, PI / 4, m);
    if(in.tool == HeldTool::Spade) {
        glm_rotate_x(m, deg(in.swing[0]), m);
        glm_rotate_y(m, deg(in.swing[1]), m);
    }
    pose_add(out, ModelId::PlayerArms, m, in.team);
    pose_held_tool(models, in, m, false, out);
}

void player_pose_first_person(const ModelSet& models, const PlayerPoseInput& in, const PoseVec& view_offset,
                              float since_last_use, bool followed, bool draw_arms, bool aiming, PlayerPose& out) {
    out.count = 0;
    const PoseVec& f = in.orientation_smooth;
    mat4 m;
    pose_anchor(m, in, 0);
    pose_face(m, f[0], f[1], f[2]);
    pose_turn(m);
    pose_translate(m, 0, -0.2F, -0.2F);
    pose_translate(m, view_offset[0], view_offset[1], view_offset[2]);
    if(in.sprinting && !in.crouching)
        glm_rotate_x(m, PI / 4, m);
    if(since_last_use < 0.5F)
        glm_rotate_x(m, deg(45 - 90 * since_last_use), m); // the tool dips and comes back
    if(followed && in.tool == HeldTool::Spade) {
        glm_rotate_x(m, deg(in.swing[0]), m);
        glm_rotate_y(m, deg(in.swing[1]), m);
    }
    if(draw_arms)
        pose_add(out, ModelId::PlayerArms, m, in.team);
    pose_held_tool(models, in, m, aiming, out);
}

void player_pose_dead(const PlayerPoseInput& in, PlayerPose& out) {
    out.count = 0;
    const PoseVec& f = in.orientation_smooth;
    mat4 m;
    glm_mat4_identity(m);
    pose_translate(m, in.pos[0], in.pos[1] + 0.25F, in.pos[2]);
    pose_face(m, f[0], 0, f[2]);
    pose_turn(m);
    if(in.velocity[1] < 0.05F && in.pos[1] < 1.5F) // floating in the water layer
        pose_translate(m, 0, (std::sin(1.5F * in.now) - 1) * 0.1F, 0);
    pose_add(out, ModelId::PlayerDead, m, in.team);
}

PartDraw mapobject_pose(ModelId model, float x, float y, float z, int team) {
    PartDraw p;
    p.model = model;
    p.team = team;
    glm_mat4_identity(p.matrix);
    pose_translate(p.matrix, x, store_z_to_game_y(z) + 1, y);
    return p;
}

void nametag_pose(const PoseVec& pos, float eye_y, bool crouching, float camera_rx, float camera_ry, mat4 out) {
    glm_mat4_identity(out);
    pose_translate(out, pos[0], eye_y + (crouching ? 1.05F : 1.1F) + 1.25F, pos[2]);
    glm_rotate_y(out, camera_ry * PI / 3.1415F + PI, out);
    glm_rotate_x(out, PI / 2 - camera_rx * PI / 3.1415F, out);
    glm_scale_uni(out, 0.010869565F);
}

std::array<float, 2> player_swing_angles(const SwingInput& in) {
    if(!in.spade)
        return {0, 0};
    const float e = in.since_item_use;
    if(in.local_first_person) {
        if(in.item_use_kind == 1 && e <= 0.2F)
            return {(1 - frac(5 * e)) * 90, 0};
        if(in.item_use_kind == 2 && e <= 1) {
            if(e <= 0.4F)
                return {60 - (1 - frac(2.5F * e)) * 60, -e / 0.4F * 22.5F};
            if(e <= 0.7F)
                return {60, -22.5F};
            return {(1 - frac((e - 0.7F) / 0.3F)) * 60, (e - 0.7F) / 0.4F * 22.5F - 22.5F};
        }
        return {0, 0};
    }
    float p = 0;
    if(in.buttons & 1)
        p = frac(2.5F * e);
    else if(in.buttons & 2)
        p = frac(0.5F * e);
    else
        return {0, 0};
    float w = p < 0.5F ? 4 * p - 1 : 3 - 4 * p;
    return {(w + 1) * 0.5F * 60, 0};
}

PoseVec player_view_offset(const ViewOffsetInput& in) {
    if(!in.alive)
        return {0, 0, 0};
    float wx = 0, wy = 0, wz = 0;
    if(in.local_first_person && in.since_last_use > 0.5F) {
        if(in.tool == HeldTool::Gun && in.since_shot < in.weapon_delay && in.weapon_delay > 0) {
            wz = in.clip_empty ? 0
                               : PLAYER_RECOIL[in.weapon < 3 ? in.weapon : 0] *
                                     (-(in.weapon_delay - in.since_shot) / in.weapon_delay);
        } else if(in.tool == HeldTool::Spade && in.item_use_kind == 2 && in.since_item_use <= 1) {
            float e = in.since_item_use;
            if(e > 0.4F && e <= 0.7F)
                wz = 0.8F * (e - 0.4F) / 0.3F;
            else if(e > 0.7F)
                wz = 0.8F * (0.3F - (e - 0.7F)) / 0.3F;
        } else if(in.tool == HeldTool::Grenade && in.primary_held) {
            wx = -1.3F * in.since_primary_press;
            wy = 1.3F * in.since_primary_press;
        }
    }
    float q = frac(in.now);
    float bob = q < 0.5F ? 4 * q - 1 : 3 - 4 * q;
    return {wx, wy, wz + 0.4F * in.horizontal_speed * bob};
}
