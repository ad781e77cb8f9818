// SPDX-License-Identifier: GPL-3.0-or-later
// Hit checks for the side that decides damage: is a claimed hit possible at
// all (target alive and on the other team, within the weapon's reach, with a
// line of fire through the map)? Uses the same rays the shooter's side uses.
#pragma once

#include <cstdint>

#include "sim/player.h"
#include "sim/worldquery.h"

enum class HitCheck : uint8_t {
    OK,
    NO_SHOOTER, // the shooter slot is not a living player of a team
    NO_TARGET,  // not connected, dead, a spectator, or the shooter itself
    SAME_TEAM,
    OUT_OF_RANGE, // farther than the range from the shooter's view point
    BLOCKED,      // map cells stand between the shooter and every part of the target
};

// True when no solid cell lies on the segment from `from` to `to` (game
// frame): the line of fire of a hit and the shelter from a blast.
bool hit_line_clear(const WorldQuery& world, Vec3 from, Vec3 to);

// `range`: 128 for guns, 4 for the spade.
HitCheck weapon_hit_check(const WorldQuery& world, const Players& players, uint8_t shooter, uint8_t target,
                          float range);
