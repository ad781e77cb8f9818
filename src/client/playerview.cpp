// SPDX-License-Identifier: GPL-3.0-or-later
// Player view: poses from the player records, their draws and casing points.
#include "client/playerview.h"

#include <GL/glew.h>

#include <cmath>

#include "client/gamestate.h"
#include "client/mapobjects.h"
#include "render/kv6draw.h"
#include "render/matrix.h"
#include "render/playerdraw.h"
#include "sim/camera.h"
#include "sim/weapon.h"
#include "world/map.h"

namespace {

PoseVec pv(Vec3 v) {
    return {v.x, v.y, v.z};
}

// follow_id counts only while follow is set, so a free spectator camera follows nobody, whatever
// id is left in it.
bool followed(const Camera& camera, uint8_t id) {
    return (camera.mode == CAMERAMODE_SPECTATOR || camera.mode == CAMERAMODE_FOLLOW) && camera.follow &&
           camera.follow_id == id;
}

Kv6DrawFrame draw_frame(const PlayerViewRecords& r) {
    const float eye[3] = {r.camera->pos[0], r.camera->pos[1], r.camera->pos[2]};
    return kv6_draw_frame_current(eye, {gamestate_team_color(*r.game, 0), gamestate_team_color(*r.game, 1)});
}

// The finite check comes before the casts because converting NaN or infinity to int is undefined
// in C++. When the world is absent or the position is not finite, the lighting set by an earlier
// draw stays in force.
void light_at(const PlayerViewRecords& r, Vec3 at) {
    if(r.world && std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z))
        kv6_set_lighting(r.world->map, &r.world->lock, static_cast<int>(at.x), static_cast<int>(at.y),
                         static_cast<int>(at.z));
}

// The lighting is set first because the draw uses it. The player is not const: the casing point
// and direction of the drawn gun are written back to the record.
void draw_pose(const PlayerViewRecords& r, Player& p, const PlayerPose& pose) {
    light_at(r, p.pos);
    playerdraw_pose(*r.renderer, *r.models, pose, draw_frame(r));
    // With another tool in hand the casing fields keep the values from the last time the gun was
    // drawn.
    if(p.held_tool == TOOL_GUN) {
        p.casing_pos = {pose.casing_pos[0], pose.casing_pos[1], pose.casing_pos[2]};
        p.casing_dir = {pose.casing_dir[0], pose.casing_dir[1], pose.casing_dir[2]};
    }
}

// Serves both the local player and a followed one. The pose is built first, then drawn under a
// temporary depth range and projection, both of which must be restored before returning or later
// draws would inherit them.
void draw_first_person(const PlayerViewRecords& r, uint8_t id) {
    Players& players = *r.players;
    Player& p = players.slot[id];
    const bool is_local = id == players.local_player_id;
    PlayerPoseInput in = playerview_pose_input(players, id, *r.game, *r.camera, r.now);
    // Only the local player has a separate view height; a followed player keeps the eye height
    // from its record.
    if(is_local)
        in.eye[1] = players.local_view_height;
    ViewOffsetInput o;
    o.alive = p.alive != 0;
    // Vertical motion is left out, so falling straight down counts as speed 0.
    o.horizontal_speed = std::hypot(p.velocity.x, p.velocity.z);
    o.now = r.now;
    o.local_first_person = is_local && r.camera->mode == CAMERAMODE_FPS;
    o.since_last_use = r.now - p.last_use_time;
    // The mask keeps the value within 0 to 3 before the cast: 5 would become 1.
    o.tool = static_cast<HeldTool>(p.held_tool & 3);
    o.weapon = p.weapon;
    o.since_shot = r.now - r.last_shot;
    o.weapon_delay = weapon_info(p.weapon).delay;
    o.clip_empty = r.clip_empty;
    o.since_item_use = r.now - p.item_use_time;
    o.item_use_kind = p.item_use_kind;
    o.primary_held = (p.input_buttons & BUTTON_PRIMARY) != 0;
    o.since_primary_press = r.now - p.primary_press_time;
    const PoseVec offset = p.alive ? player_view_offset(o) : PoseVec{0, 0, 0};
    PlayerPose pose;
    player_pose_first_person(*r.models, in, offset, r.now - p.last_use_time, !is_local, r.show_arms,
                             (p.input_buttons & BUTTON_SECONDARY) != 0, pose);
    // Squeezes the model into the nearest twentieth of the depth range: a depth of 0.8 is stored
    // as 0.04, in front of scenery stored beyond 0.05, so nearby walls do not cut into it. A
    // followed player is never drawn in this camera mode and keeps the full range.
    const bool narrow = r.camera->mode == CAMERAMODE_FPS;
    if(narrow)
        glDepthRange(0.0, 0.05);
    // The shift is multiplied onto the projection's right side, so it acts in view space and
    // lowers the model by 0.25 whichever way the camera looks. After the pop the projection must
    // be uploaded again.
    matrix_push(matrix_projection);
    vec3 lower = {0.0F, -0.25F, 0.0F};
    glm_translate(matrix_projection, lower);
    matrix_upload_p();
    draw_pose(r, p, pose);
    matrix_pop(matrix_projection);
    matrix_upload_p();
    glDepthRange(0.0, 1.0);
}

// The distance is measured on x and z only, so height does not count. With a render distance of
// 128 the reach is 130: offsets of 100 and 80 give 16400, within 16900, while 100 and 90 give
// 18100 and fail.
bool in_view(const PlayerViewRecords& r, const Player& p) {
    const float dx = p.pos.x - r.camera->pos[0];
    const float dz = p.pos.z - r.camera->pos[2];
    const float reach = r.render_distance + 2.0F;
    // Written as a negated comparison so that a NaN position, for which every comparison is false,
    // is rejected as well.
    if(!(dx * dx + dz * dz <= reach * reach))
        return false;
    return frustum_box_test(p.pos.x, p.pos.y - 2.5F, p.pos.z, 1.0F, 3.0F) != 0;
}

// Tags appear only for a spectator camera that follows nobody. Being alive is not tested, so dead
// players are labelled too.
void draw_name_tags(const PlayerViewRecords& r) {
    if(r.camera->mode != CAMERAMODE_SPECTATOR || r.camera->follow)
        return;
    for(int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = r.players->slot[static_cast<size_t>(id)];
        if(!p.connected || (p.team != 0 && p.team != 1) || !in_view(r, p))
            continue;
        mat4 tag;
        nametag_pose(pv(p.pos), p.eye.y, (p.input_keys & INPUT_CROUCH) != 0, r.camera->rx, r.camera->ry, tag);
        playerdraw_nametag(p.name, tag, gamestate_team_color(*r.game, p.team));
    }
}

} // namespace

// The order of the tests decides the result. Death is tested before the first-person cases, so a
// followed player who dies changes from FIRST_PERSON to DEAD, and the local player's body is
// hidden only while the death camera is active.
PlayerLook playerview_look(const Players& players, uint8_t id, const Camera& camera) {
    const Player& p = players.slot[id];
    if(!p.connected || (p.team != 0 && p.team != 1))
        return PlayerLook::HIDDEN;
    const bool is_local = id == players.local_player_id;
    if(!p.alive)
        return is_local && camera.mode == CAMERAMODE_DEATH ? PlayerLook::HIDDEN : PlayerLook::DEAD;
    if((is_local && camera.mode == CAMERAMODE_FPS) || followed(camera, id))
        return PlayerLook::FIRST_PERSON;
    return PlayerLook::BODY;
}

PlayerPoseInput playerview_pose_input(const Players& players, uint8_t id, const GameState& game, const Camera& camera,
                                      float now) {
    const Player& p = players.slot[id];
    const bool is_local = id == players.local_player_id;
    PlayerPoseInput in;
    in.eye = pv(p.eye);
    in.pos = pv(p.pos);
    in.orientation = pv(p.orientation);
    in.orientation_smooth = pv(p.orientation_smooth);
    in.velocity = pv(p.velocity);
    in.crouching = (p.input_keys & INPUT_CROUCH) != 0;
    in.sprinting = (p.input_keys & INPUT_SPRINT) != 0;
    in.local = is_local;
    in.tool = static_cast<HeldTool>(p.held_tool & 3);
    in.weapon = p.weapon;
    in.leg_swing = p.leg_swing != 0;
    in.last_leg_swing_time = p.last_leg_swing_time;
    in.now = now;
    SwingInput s;
    s.spade = p.held_tool == TOOL_SPADE;
    s.local_first_person = is_local && camera.mode == CAMERAMODE_FPS;
    s.since_item_use = now - p.item_use_time;
    s.item_use_kind = p.item_use_kind;
    s.buttons = p.input_buttons;
    in.swing = player_swing_angles(s);
    in.spade_settled = now - p.last_use_time >= TOOL_COOLDOWN;
    in.carried_intel = mapobjects_carried_intel(game, id);
    in.team = p.team == 0 || p.team == 1 ? p.team : 255;
    in.block_color = {p.block_color[0] / 255.0F, p.block_color[1] / 255.0F, p.block_color[2] / 255.0F};
    return in;
}

void playerview_render(const PlayerViewRecords& r) {
    Players& players = *r.players;
    const uint8_t me = players.local_player_id;
    // The local first-person model is drawn here, ahead of the others and without the in_view
    // test. The loop skips that case, so with draw_local off it is not drawn at all; the local
    // body or corpse still goes through the loop.
    if(r.draw_local && playerview_look(players, me, *r.camera) == PlayerLook::FIRST_PERSON)
        draw_first_person(r, me);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never reach 256.
    for(int i = 0; i < PLAYERS_MAX; i++) {
        const uint8_t id = static_cast<uint8_t>(i);
        Player& p = players.slot[id];
        const PlayerLook look = playerview_look(players, id, *r.camera);
        if(look == PlayerLook::HIDDEN || (id == me && look == PlayerLook::FIRST_PERSON) || !in_view(r, p))
            continue;
        if(look == PlayerLook::FIRST_PERSON) {
            draw_first_person(r, id);
            continue;
        }
        const PlayerPoseInput in = playerview_pose_input(players, id, *r.game, *r.camera, r.now);
        PlayerPose pose;
        if(look == PlayerLook::DEAD)
            player_pose_dead(in, pose);
        else
            player_pose_body(*r.models, in, pose);
        draw_pose(r, p, pose);
    }
    draw_name_tags(r);
    // Leaves an identity model matrix, uploaded, so that later drawing does not start from a
    // transform left by a player or tag.
    glm_mat4_identity(matrix_model);
    matrix_upload();
}
