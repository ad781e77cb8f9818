// SPDX-License-Identifier: GPL-3.0-or-later
// The client's glue around the shared movement rules (see players.h).
#include "client/players.h"

#include <cstdlib>
#include <cstring>

#include "client/app.h"
#include "client/network.h"
#include "sim/camera.h"
#include "sound/sound.h"

// Only the fields written below change. Position, orientation, team, name and weapon keep the
// values of the slot's last user, so readers must test connected before they use a slot.
void player_reset_slot(Player& p) {
    p.connected = 0;
    p.alive = 0;
    p.held_tool = TOOL_GUN;
    p.block_color[0] = p.block_color[1] = p.block_color[2] = 111;
    p.score = 0;
    p.input_keys = 0;
    p.input_buttons = 0;
    p.velocity = Vec3{};
    p.jump_request = 0;
    p.airborne = 0;
    p.wade = 0;
}

// Clears the slots through player_reset_slot and nothing else in the record: local_player_id and
// local_view_height keep their values.
void players_reset(Players& players) {
    for(Player& p : players.slot)
        player_reset_slot(p);
}

// The three events are tested independently, so one step can play a jump, a landing and a footstep
// together. The landing sound is chosen from the fall speed and whether the player wades, the
// footstep from wading and the random number.
void players_play_step_sounds(SoundSystem& sound, const Player& player, int id, bool first_person,
                              const PlayerStepEvents& ev, int random) {
    const float pos[3] = {player.pos.x, player.pos.y, player.pos.z};
    if(ev.jump)
        sound_play_at(sound, first_person, sound_get(sound, ev.water_jump ? SoundId::WATERJUMP : SoundId::JUMP), id,
                      pos);
    if(ev.land != LandSound::NONE)
        sound_play_at(sound, first_person, sound_get(sound, sound_landing(ev.fall_speed, player.wade)), id, pos);
    if(ev.footstep)
        sound_play_at(sound, first_person, sound_get(sound, sound_footstep(player.wade, random)), id, pos);
}

void players_fixed_step(Players& players, const WorldQuery& world, const Camera& camera, SoundSystem& sound,
                        float now) {
    std::array<PlayerStepEvents, PLAYERS_MAX> events;
    players_physics_step(players, world, now, events);
    // The sounds start only after the physics step has returned for all slots, so each one plays
    // at the position the player has reached, not the one it left.
    for(int id = 0; id < PLAYERS_MAX; id++) {
        const PlayerStepEvents& ev = events[static_cast<size_t>(id)];
        if(!ev.jump && ev.land == LandSound::NONE && !ev.footstep)
            continue;
        // Both conditions are needed: the local player seen through another camera mode is heard
        // at its position like everyone else.
        const bool first_person = id == players.local_player_id && camera.mode == CAMERAMODE_FPS;
        // The footstep asks the process-wide generator only when one plays.
        const int random = ev.footstep ? std::rand() : 0;
        players_play_step_sounds(sound, players.slot[static_cast<size_t>(id)], id, first_person, ev, random);
    }
}

// Copies state without judging it. A movement key held while the chat is open is still reported as
// held, next to chat_open, so the code that takes the controls has to weigh the two.
LocalControls players_local_controls(const std::array<int32_t, ACTION_COUNT>& keys, const Camera& camera,
                                     bool chat_open, bool hold_down_sights, bool primary, bool secondary) {
    auto held = [&](KeyAction a) { return keys[static_cast<size_t>(a)] != 0; };
    LocalControls c;
    c.forward = held(ACTION_MOVE_FORWARD);
    c.backward = held(ACTION_MOVE_BACKWARD);
    c.left = held(ACTION_MOVE_LEFT);
    c.right = held(ACTION_MOVE_RIGHT);
    c.jump = held(ACTION_JUMP);
    c.crouch = held(ACTION_CROUCH);
    c.sneak = held(ACTION_SNEAK);
    c.sprint = held(ACTION_SPRINT);
    c.primary = primary;
    c.secondary = secondary;
    c.chat_open = chat_open;
    c.hold_down_sights = hold_down_sights;
    c.rx = camera.rx;
    c.ry = camera.ry;
    return c;
}

// The camera's angles are input only, handed over earlier in the controls; this writes just its
// position and velocity. The velocity is read after the update, so it belongs to the same sub-step
// as the eye, and players_sound_update later passes it on as the listener's motion.
void players_first_person(Players& players, Camera& camera, const WorldQuery& world, const LocalControls& controls,
                          float now, float dt) {
    const Vec3 eye = player_local_update(players, world, controls, now, dt);
    const Player& local = players_local(players);
    camera.pos[0] = eye.x;
    camera.pos[1] = eye.y;
    camera.pos[2] = eye.z;
    camera.velocity[0] = local.velocity.x;
    camera.velocity[1] = local.velocity.y;
    camera.velocity[2] = local.velocity.z;
}

void players_sound_update(SoundSystem& sound, const Players& players, const Camera& camera) {
    if(!sound_enabled(sound))
        return;
    SoundListener listener{};
    for(int i = 0; i < 3; i++) {
        listener.position[i] = camera.pos[i];
        listener.velocity[i] = camera.velocity[i];
    }
    camera_direction(camera, listener.at);
    std::array<SoundPlayerPose, PLAYERS_MAX> poses{};
    // The index in poses is the player id, so unconnected slots are filled in too and told apart
    // by their connected flag rather than left out.
    for(size_t i = 0; i < poses.size(); i++) {
        const Player& p = players.slot[i];
        poses[i].connected = p.connected != 0;
        poses[i].position[0] = p.pos.x;
        poses[i].position[1] = p.pos.y;
        poses[i].position[2] = p.pos.z;
        poses[i].velocity[0] = p.velocity.x;
        poses[i].velocity[1] = p.velocity.y;
        poses[i].velocity[2] = p.velocity.z;
    }
    sound_update(sound, listener, poses);
}

void players_send_join(App& app, const Players& players, int8_t team, uint8_t weapon) {
    if(!app.network.connected)
        return;
    const Player& p = players_local(players);
    PacketExistingPlayer join;
    join.player_id = players.local_player_id;
    join.team = team;
    join.weapon = weapon;
    join.tool = TOOL_GUN;
    join.kills = 0;
    join.color = WireColor{p.block_color[2], p.block_color[1], p.block_color[0]};
    join.name.assign(settings.name, strnlen(settings.name, sizeof settings.name));
    network_send_packet(app.network, join);
}

// A copy in the game's own frame; network_periodic_sends compares it with what was last sent and
// converts to the wire frame only when it sends. network_update takes a new sample each time it
// services a live connection.
NetLocalSample players_local_sample(const Players& players) {
    const Player& p = players_local(players);
    NetLocalSample s;
    s.id = players.local_player_id;
    s.team = p.team;
    s.alive = p.alive != 0;
    s.keys = p.input_keys;
    s.buttons = p.input_buttons;
    s.tool = p.held_tool;
    s.weapon = p.weapon;
    s.pos[0] = p.pos.x;
    s.pos[1] = p.pos.y;
    s.pos[2] = p.pos.z;
    s.orientation[0] = p.orientation.x;
    s.orientation[1] = p.orientation.y;
    s.orientation[2] = p.orientation.z;
    return s;
}
