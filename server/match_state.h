// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server match state: what the objective rules keep beyond the game
// state sent to joining players (server.state): where each intel lives at
// home and since when a dropped one lies, the territories' capture progress,
// the round's clock and the place in the map rotation.
#pragma once

#include <array>
#include <cstdint>

#include "protocol/protocol.h"

inline constexpr double MATCH_INTEL_RETURN_TIME = 30.0; // seconds a dropped intel lies before it goes home
inline constexpr float MATCH_TOUCH_RADIUS = 3.0F;       // blocks between feet and an intel that touch it
inline constexpr float MATCH_TERRITORY_RADIUS = 8.0F;   // blocks (horizontal) of a territory's capture area
inline constexpr float MATCH_TERRITORY_HEIGHT = 6.0F;   // blocks between feet and a territory's point, vertically
inline constexpr float MATCH_PROGRESS_UNIT = 0.05F;     // progress per second for each player of advantage
inline constexpr double MATCH_ROUND_PAUSE = 8.0;        // seconds between a round's end and the next map
inline constexpr uint8_t MATCH_NO_TEAM = 2;             // a neutral territory, or no capture going on

// The land of the current map: the bounding box of its land columns (store
// frame x, y), which the teams' sides and the objectives are placed in.
struct MatchLand {
    bool any = false; // false: the map has no land at all
    int x0 = 0, y0 = 0, x1 = 511, y1 = 511;
};

// One intel's life away from its carrier: its home (where a return or a
// capture puts it) and how long it has lain where it was dropped.
struct MatchIntel {
    NetVec3 home;           // wire frame, on the ground
    bool dropped = false;   // lying away from home (not carried)
    bool stamp_due = false; // dropped since the last update: its clock starts then
    double dropped_at = 0;  // server clock of the drop
};

// A territory's capture: `capturing` gains it at `rate` (signed, units of
// MATCH_PROGRESS_UNIT per second) from `progress` (0: the owner holds it
// whole, 1: taken). What the clients were last told is kept to send only changes.
struct MatchTerritory {
    uint8_t capturing = MATCH_NO_TEAM;
    float progress = 0;
    int rate = 0;
    uint8_t sent_capturing = MATCH_NO_TEAM;
    int sent_rate = 0;
};

inline constexpr int MATCH_SLOTS = 32; // the server's player slots

// A player that was waiting for its cache answer to the previous map when
// the map changed: that answer is for the old map, so once it has been
// served the new map is announced again. The connect time tells a later
// connection on the same slot apart.
struct MatchStaleLoad {
    bool due = false;
    double connect_time = 0;
};

struct ServerMatch {
    MatchLand land;
    std::array<MatchIntel, 2> intel{};
    std::array<MatchTerritory, TcModeData::max_territories> territories{};
    double clock = -1;       // `now` of the last update; -1 before the first
    double round_start = -1; // server clock of the round's start; -1: starts at the next update
    bool round_over = false; // won or timed out: objectives rest until the next map
    double next_map_at = -1; // server clock of the map change; -1: set at the next update
    int winner = -1;         // of the round that is over: 0, 1, or -1 for a draw
    int rotation_index = 0;  // the entry of the rotation being played
    std::array<MatchStaleLoad, MATCH_SLOTS> stale_load{}; // loads of a map since replaced
};
