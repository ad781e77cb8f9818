// SPDX-License-Identifier: GPL-3.0-or-later
// Game state fed by the server: the two teams, the game mode and its data
// (intel, bases, territories, scores), capture progress, last damage, the
// local counters that the server sets, and the shared on-screen notice.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/constants.h"
#include "protocol/protocol.h"

struct TeamInfo {
    char name[11] = {}; // 10 bytes from the wire plus a NUL
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

// The mode data keeps the decoded layout of the state packet: CtfState is the
// 52 bytes of capture the intel (scores, capture limit, intel flags, intel and
// base positions in the wire frame), TcState the 209 bytes of territory
// control (count and 16 territories, wire frame).
using CtfState = CtfModeData;
using TcState = TcModeData;
using Territory = TcTerritory;

// Capture progress of a territory (packet 22).
struct CaptureProgress {
    uint8_t team = 0;
    uint8_t territory = 0;
    float progress = 0; // 0 to 1
    float rate = 0;
    float start_time = 0; // window_time seconds
};

// The last damage the local player took: wire x and y of its source, and the
// time of the last weapon damage.
struct DamageInfo {
    float x = 0;
    float y = 0;
    float time = 0;
};

// Counters of the local player that the server sets (read by weapons and HUD).
struct LocalCounters {
    uint8_t health = HEALTH_FULL;
    uint8_t blocks = BLOCKS_FULL;
    uint8_t grenades = GRENADES_FULL;
    uint8_t ammo = 0;         // clip
    uint8_t ammo_reserve = 0; // reserve
    bool reloading = false;
};

// The one timed on-screen message: shown while now - start < duration.
struct Notice {
    char text[256] = {};
    uint32_t color = 0; // 0x00BBGGRR
    float duration = 0; // seconds
    float start = 0;    // window_time seconds
};

// What the server told the client about the game (main thread only). The
// client's composition root owns the one instance (App::game, client/app.h).
struct GameState {
    std::array<TeamInfo, 2> teams{};
    uint8_t mode = 0; // GAME_MODE_CTF or GAME_MODE_TC; the valid mode data follows it
    CtfState ctf;     // valid while mode is 0
    TcState tc;       // valid while mode is 1
    CaptureProgress progress;
    DamageInfo damage;
    float death_time = 0;            // window_time seconds
    uint8_t respawn_time = 0;        // seconds
    uint8_t respawn_announced = 255; // the countdown second the HUD announced last (255: none yet)
    LocalCounters local;             // the local player's counters (its slot: Players::local_player_id)
    Notice notice;                   // the one timed on-screen message
    bool team_menu_open = false;     // set when the state data arrives; the in-game screen opens its team menu
};

// Full clip and reserve sizes per weapon (0 rifle, 1 SMG, 2 shotgun; 0 above).
uint8_t gamestate_full_ammo(uint8_t weapon);
uint8_t gamestate_full_reserve(uint8_t weapon);

// Health, blocks, grenades, full ammunition for `weapon`, not reloading.
void gamestate_restock(GameState& game, uint8_t weapon);

// Team colour word 0x00BBGGRR of team 0 or 1.
uint32_t gamestate_team_color(const GameState& game, int team);

// Sets the notice (text cut to 255 characters), starting now.
void notice_set(Notice& notice, const char* text, uint32_t color, float duration);
// True while the notice is shown at time `now`.
bool notice_active(const Notice& notice, float now);

// Text colours of notices and message lines (0x00BBGGRR).
constexpr uint32_t TEXT_RED = 0x0000FF;
constexpr uint32_t TEXT_YELLOW = 0x00FFFF;
constexpr uint32_t TEXT_WHITE = 0xFFFFFF;

// How chunks are meshed under the live settings (greedy meshing, ambient
// occlusion), copied into every job when it is queued.
struct ChunkOptions;
ChunkOptions gamestate_chunk_options();
