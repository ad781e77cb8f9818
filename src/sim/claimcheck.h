// SPDX-License-Identifier: GPL-3.0-or-later
// Checks of what a player claims, for the side that decides (the server):
// reported positions against a movement budget that refills with the time
// that has really passed, a claimed hit against the shooter's reported view
// with the shared hit test. (Whether a cell is taken by a player's body is
// a build rule: sim/build.h.)
// Game frame (x, y up, z), blocks; times are seconds of the caller's clock.
#pragma once

#include <cstdint>

#include "sim/hitscan.h"
#include "sim/player.h"
#include "sim/worldquery.h"

// Movement limits. Sprinting reaches 10.4 blocks/s on flat ground and a jump
// 1.6 blocks; the budget refills a little faster than that and holds 1.5 s
// of it, so a report delayed by network jitter finds what it needs.
inline constexpr float MOVE_FLAT_SPEED = PLAYER_REACH_SPEED; // blocks per second, horizontally
inline constexpr float MOVE_FLAT_CAP = 1.5F * MOVE_FLAT_SPEED;
inline constexpr float MOVE_CLIMB_SPEED = 6.0F; // blocks of height per second (stairs, towers)
inline constexpr float MOVE_RISE_CAP = 6.0F;
inline constexpr float MOVE_JUMP_REACH = 2.0F;   // blocks above standing height on ground: a jump with margin
inline constexpr float MOVE_SUPPORT_TIME = 1.5F; // seconds a ground contact keeps counting

// What one player's movement may still do; one record per player on the
// checking side. `anchor` is the last position taken as the player's.
struct MoveBudget {
    Vec3 anchor;
    float flat = MOVE_FLAT_CAP; // blocks of horizontal travel left
    float rise = MOVE_RISE_CAP; // blocks of rising left
    float support = -1e9F;      // the highest standing height (pos y) on ground seen lately
    double support_time = 0;    // clock at which it was seen
    double time = 0;            // clock of the last refill
};

enum class MoveVerdict : uint8_t {
    OK,
    TOO_FAST, // farther than the time since the last report allows
    TOO_HIGH, // rising faster than climbing, or higher than a jump above any ground
    BLOCKED,  // into solid cells, or through them
};

// A fresh budget at `at` (a spawn, or the position sent back to the client).
void move_budget_reset(MoveBudget& budget, const WorldQuery& world, Vec3 at, double now);
// After a refused report: the anchor goes to `at` (where the checker has
// the body, sent back to the client), the budget spent so far stays spent.
void move_budget_correct(MoveBudget& budget, const WorldQuery& world, Vec3 at, double now);
// After a movement step of the player's record: a standing body is support
// to jump from.
void move_budget_step(MoveBudget& budget, const Player& player, double now);
// Checks a reported position; `player` is the checker's own record of the
// player (its pose and where its step has it). OK takes the position as the
// new anchor and spends the budget; any other verdict spends nothing and
// leaves the anchor where the caller puts it next (move_budget_correct).
MoveVerdict move_budget_check(MoveBudget& budget, const WorldQuery& world, const Player& player, Vec3 reported,
                              double now);
// The verdict in words, for log lines.
const char* move_verdict_text(MoveVerdict verdict);

// Aim: the shooter's view ray (its view point and `orientation`) must pass the
// claimed body part of the target (HIT_MELEE: any part) with the target moved
// by at most `tolerance` blocks plus the weapon's `spread` (radians, one axis)
// over the distance: where the shooter saw the target may lag where the
// checker has it by a round trip.
bool claim_aim_check(const Player& shooter, const Player& target, uint8_t part, float tolerance, float spread,
                     float now);
