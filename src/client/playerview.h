// SPDX-License-Identifier: GPL-3.0-or-later
// Player view: every player drawn with the models — the full figure of other
// players, the local (or followed) player's arms and tool in first person,
// dead bodies, name tags in spectator mode — and where each drawn gun ejects
// its casing, written back into the player record. Game frame, blocks.
#pragma once

#include <cstdint>

#include "model/playerpose.h"
#include "sim/player.h"

struct Camera;
struct GameState;
struct Kv6Renderer;
struct ModelSet;
struct World;

// What the view of one frame reads.
struct PlayerViewRecords {
    Kv6Renderer* renderer = nullptr;
    ModelSet* models = nullptr;
    Players* players = nullptr;
    const GameState* game = nullptr;
    const World* world = nullptr; // model lighting (nullptr: default light)
    const Camera* camera = nullptr;
    float now = 0;             // seconds of the window clock
    float last_shot = -1.0e9F; // the local gun's last shot (recoil kick)
    bool clip_empty = false;   // the local clip (no kick when empty)
    bool draw_local = true;    // the screen asks for the local player's first-person view
    bool show_arms = true;     // settings.show_player_arms
    float render_distance = 128.0F;
};

// How a player is seen this frame.
enum class PlayerLook : uint8_t { HIDDEN, FIRST_PERSON, BODY, DEAD };
// FIRST_PERSON for the local player with a first-person camera and for the
// followed player of a spectator or follow camera; a dead local player is
// hidden while the death camera runs; disconnected slots are hidden.
PlayerLook playerview_look(const Players& players, uint8_t id, const Camera& camera);

// The pose input of a player (pure): anchor, view, speeds, tool, swing,
// carried intel and team colour index (255 for none).
PlayerPoseInput playerview_pose_input(const Players& players, uint8_t id, const GameState& game, const Camera& camera,
                                      float now);

// Draws every player: the first-person view first (depth range [0, 0.05] in
// first person, projection lowered by 0.25, the local model at its view
// height), then every other connected player within the frustum and the
// render distance + 2, then the name tags (spectator mode without follow).
void playerview_render(const PlayerViewRecords& records);
