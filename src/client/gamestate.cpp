// SPDX-License-Identifier: GPL-3.0-or-later
// Game state fed by the server: the two teams, the game mode and its data
// (intel, bases, territories, scores), capture progress, last damage, the
// local counters that the server sets, and the shared on-screen notice.
#include "client/gamestate.h"

#include <cstring>

#include "base/config.h"
#include "base/constants.h"
#include "platform/window.h"
#include "world/chunk.h"

uint8_t gamestate_full_ammo(uint8_t weapon) {
    return weapon_full_clip(weapon);
}

uint8_t gamestate_full_reserve(uint8_t weapon) {
    return weapon_full_reserve(weapon);
}

void gamestate_restock(GameState& game, uint8_t weapon) {
    LocalCounters& counters = game.local;
    counters.health = HEALTH_FULL;
    counters.blocks = BLOCKS_FULL;
    counters.grenades = GRENADES_FULL;
    counters.ammo = gamestate_full_ammo(weapon);
    counters.ammo_reserve = gamestate_full_reserve(weapon);
    counters.reloading = false;
}

uint32_t gamestate_team_color(const GameState& game, int team) {
    const TeamInfo& t = game.teams[team == 1 ? 1 : 0];
    return static_cast<uint32_t>(t.red) | (static_cast<uint32_t>(t.green) << 8) | (static_cast<uint32_t>(t.blue) << 16);
}

void notice_set(Notice& notice, const char* text, uint32_t color, float duration) {
    std::strncpy(notice.text, text, sizeof notice.text - 1);
    notice.text[sizeof notice.text - 1] = 0;
    notice.color = color;
    notice.duration = duration;
    notice.start = window_time();
}

bool notice_active(const Notice& notice, float now) {
    return now - notice.start < notice.duration;
}

ChunkOptions gamestate_chunk_options() {
    return ChunkOptions{settings.greedy_meshing != 0, settings.ambient_occlusion != 0};
}
