// SPDX-License-Identifier: GPL-3.0-or-later
// The client's glue around the shared movement rules: the map-start reset of
// the 256 slots, the fixed step of every slot over the client's map with the
// step's sounds, the local player's controls from the held keys and the
// camera, the first-person camera update, and the local player's state as the
// periodic sends read it. The records are the client record's (App::players).
#pragma once

#include <array>
#include <cstdint>

#include "base/config.h"
#include "sim/player.h"

struct App;

struct Camera;
struct NetLocalSample;
struct SoundSystem;

// One slot as at map start: not connected, not alive, the gun in hand, block
// colour 111 grey, score 0, no input, at rest, on no ground and not wading.
void player_reset_slot(Player& player);
// All 256 slots reset (map start).
void players_reset(Players& players);

// The sounds of one slot's step: jump, landing and footsteps, without
// position when `first_person` (the local player in first person), else at
// the player. `random` picks the footstep (its value mod 4).
void players_play_step_sounds(SoundSystem& sound, const Player& player, int id, bool first_person,
                              const PlayerStepEvents& events, int random);

// One fixed 1/60 s step: every slot 0..255 in order, then their sounds.
void players_fixed_step(Players& players, const WorldQuery& world, const Camera& camera, SoundSystem& sound, float now);

// The held controls of one sub-step: movement keys from `keys` (key_state),
// mouse buttons as given, the view angles of the camera.
LocalControls players_local_controls(const std::array<int32_t, ACTION_COUNT>& keys, const Camera& camera,
                                     bool chat_open, bool hold_down_sights, bool primary, bool secondary);

// The first-person update of one sub-step: the local player's input and view
// (player_local_update), then the eye and its motion onto the camera.
void players_first_person(Players& players, Camera& camera, const WorldQuery& world, const LocalControls& controls,
                          float now, float dt);

// Once per frame after drawing: the listener on the camera (its eye, motion
// and view direction) and the sources that follow players moved with them.
void players_sound_update(SoundSystem& sound, const Players& players, const Camera& camera);

// Asks the server to join with `team` (0, 1; -1 spectator) and `weapon`:
// PacketExistingPlayer with the local id, the gun in hand, no kills, the local
// block colour and the configured name. Nothing when not connected.
void players_send_join(App& app, const Players& players, int8_t team, uint8_t weapon);

// The local player as the periodic sends see it.
NetLocalSample players_local_sample(const Players& players);

// The local player's slot.
inline Player& players_local(Players& players) {
    return players.slot[players.local_player_id];
}
inline const Player& players_local(const Players& players) {
    return players.slot[players.local_player_id];
}
