// SPDX-License-Identifier: GPL-3.0-or-later
// Hit detection: the walk of map cells along a ray (`block_trace`), the body
// hit boxes in their pose, the hit test of one player, the shot trace over map
// and players (`weapon_hitscan`, `player_hitscan`) and the aim target.
// Game frame (x, y up, z), blocks; cells are (floor x, floor y, floor z).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/player.h"
#include "sim/vec3.h"
#include "sim/worldquery.h"

// Body parts as the hit packet numbers them; 4 is a spade hit.
inline constexpr uint8_t HIT_TORSO = 0;
inline constexpr uint8_t HIT_HEAD = 1;
inline constexpr uint8_t HIT_ARMS = 2;
inline constexpr uint8_t HIT_LEGS = 3;
inline constexpr uint8_t HIT_MELEE = 4;

// Kinds of HitResult::type.
inline constexpr uint8_t HIT_NOTHING = 0;
inline constexpr uint8_t HIT_BLOCK = 1;
inline constexpr uint8_t HIT_PLAYER = 2;

struct Cell {
    int32_t x = 0;
    int32_t y = 0; // height
    int32_t z = 0;
    friend constexpr bool operator==(Cell, Cell) = default;
};

struct HitResult {
    uint8_t type = HIT_NOTHING;
    float distance = 0.0F; // along the ray, in blocks
    Vec3 position;         // the block cell, or the hit player's `pos`
    uint8_t player_id = 0;
    uint8_t body_part = 0;
    Cell previous; // the air cell in front of a hit block
};

enum class TraceMode : uint8_t {
    FIRST_SOLID, // stop at the first solid cell
    BUILD,       // stop at the air cell in front of a solid one
};

struct BlockTraceResult {
    Cell cell;     // the solid cell (first solid) or the air cell to build in (build)
    Cell previous; // the cell visited before it
};

// Walks the cells from the start's cell towards the cell of start + 128 * dir.
// Nothing when the walk leaves the map sideways or below, reaches the end, or
// the input is not finite.
std::optional<BlockTraceResult> block_trace(const WorldQuery& world, Vec3 start, Vec3 dir, TraceMode mode);

// Boxes of the hit test, in this order.
enum class HitBox : uint8_t { HEAD, TORSO, LEG_1, LEG_2, ARMS_1, ARMS_2 };
inline constexpr int HIT_BOX_COUNT = 6;

struct PlayerHitTest {
    std::array<bool, HIT_BOX_COUNT> hit{};
    std::array<float, HIT_BOX_COUNT> distance{};
    bool any() const { return hit[0] || hit[1] || hit[2] || hit[3] || hit[4] || hit[5]; }
};

// Spade swing angles (degrees about x and about y) of a player as others see it,
// or of the local player in first person; both 0 unless the spade is held.
struct SwingAngles {
    float x = 0.0F;
    float y = 0.0F;
};
SwingAngles player_swing_angles(const Player& player, float now, bool local_first_person);

// Ray (origin, direction) against every box of the player's current pose.
PlayerHitTest player_hit_test(const Player& player, Vec3 origin, Vec3 dir, float now);
// The part the hit test names: arms, replaced by a nearer leg, torso, head in
// that order. Nothing when no box is hit.
struct PartHit {
    uint8_t part = HIT_ARMS;
    float distance = 0.0F;
};
std::optional<PartHit> player_hit_part(const PlayerHitTest& test);

// Ray against the unit cube of a cell; the distance along the ray when hit.
std::optional<float> ray_cell_distance(Cell cell, Vec3 origin, Vec3 dir);

// The nearest block (within `range` of the origin) or player (other than
// `shooter`, -1 for none; alive, connected, not a spectator) along the ray.
HitResult weapon_hitscan(const WorldQuery& world, const Players& players, int32_t shooter, Vec3 origin, Vec3 dir,
                         float range, float now);
// The same from the player's view point (eye + 1.1, 1.05 crouched) along `dir`:
// the camera's view direction for the local player, `orientation` for others.
HitResult player_hitscan(const WorldQuery& world, const Players& players, uint8_t id, Vec3 dir, float range, float now);

// The player part the camera ray points at, for the HUD.
struct AimTarget {
    uint8_t player_id = 0;
    uint8_t body_part = 0;
    float distance = 0.0F;
};
std::optional<AimTarget> weapon_aim_target(const Players& players, uint8_t viewer, Vec3 origin, Vec3 dir, float now);
