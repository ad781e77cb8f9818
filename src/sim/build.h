// SPDX-License-Identifier: GPL-3.0-or-later
// Building and digging: the block-damage table with its destroy requests and
// decay, placing single blocks and dragged lines, the build cursor's cells,
// the spade's swings, the colour palette and colour sampling.
// Game frame cells (x, y up, z). The client never edits the map for its own
// actions: these rules say what to request; the server's answers change the map.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "sim/hitscan.h"
#include "sim/player.h"
#include "sim/weapon.h"
#include "sim/worldquery.h"

inline constexpr int32_t BLOCK_DAMAGE_MAX = 100;
inline constexpr int32_t SPADE_DAMAGE = 50;
inline constexpr float SPADE_RANGE = 4.0F;
inline constexpr float BUILD_REACH_SQUARED = 25.0F; // squared distance from the camera to the cell centre
inline constexpr int32_t BUILD_MIN_HEIGHT = 2;
inline constexpr float BLOCK_DAMAGE_DECAY = 10.0F;  // seconds without hits before an entry goes
inline constexpr float BLOCK_REQUEST_REPEAT = 5.0F; // seconds between destroy requests for one block

struct BlockDamage {
    int32_t damage = 0;        // 0..100
    float last_hit = 0.0F;     // time of the last damage
    float last_request = 0.0F; // time of the last destroy request; the lowest float when none
};

// Keyed by z << 20 | x << 8 | y.
struct BlockDamageTable {
    std::unordered_map<uint32_t, BlockDamage> entries;
};
uint32_t block_damage_key(Cell cell);

// Adds damage (capped at 100) and returns the entry.
BlockDamage& block_damage_add(BlockDamageTable& table, Cell cell, int32_t amount, float now);
struct DestroyRequest {
    bool requested = false; // the request time was renewed (no chips are made)
    bool send = false;      // send the destroy action (blocks above height 1 only)
};
// After a hit: damage above 99 and more than 5 s since the last request.
DestroyRequest block_damage_request(BlockDamage& entry, Cell cell, float now);
// Drops entries without a hit for 10 s and those whose block is gone.
void block_damage_decay(BlockDamageTable& table, const WorldQuery& world, float now);
// Alpha of the black overlay: 100 damage gives 191.
uint8_t block_damage_alpha(const BlockDamage& entry);

// Checks of a build target against the camera. `slack`: blocks of reach
// beyond the builder's own, for the side that checks a request made a
// moment ago from a view point that has moved since.
enum class BuildCheck : uint8_t { OK, NO_TARGET, TOO_LOW, TOO_FAR, OWN_CELL, CELL_TAKEN, NO_SUPPORT };
BuildCheck build_target_check(const std::optional<Cell>& target, Vec3 camera, float slack = 0.0F);
// Can a block go into the cell: air (CELL_TAKEN otherwise) with a solid cell
// on one of its six faces (NO_SUPPORT otherwise)?
BuildCheck build_cell_check(const WorldQuery& world, Cell cell);
// The middle of a game-frame cell, where reach is measured to.
constexpr Vec3 build_cell_centre(Cell c) {
    return {static_cast<float>(c.x) + 0.5F, static_cast<float>(c.y) + 0.5F, static_cast<float>(c.z) + 0.5F};
}
// The same plus the camera's own cell and the one below it (single blocks).
BuildCheck build_place_check(const std::optional<Cell>& target, Vec3 camera);

// Primary button with the block tool: the cell to request (build action), when
// every rule allows it; the block count drops and `last_use_time` is set.
std::optional<Cell> build_place(Player& player, ToolStock& stock, const std::optional<Cell>& target, Vec3 camera,
                                float now, bool menu_open);

// Cells of the line from a to b (the map's 6-connected line, at most 64 cells).
std::vector<Cell> build_line_cells(Cell a, Cell b);
int32_t build_line_count(Cell a, Cell b);

struct BlockLine {
    bool dragging = false;
    Cell start;
};
// Right press with the block tool: true when dragging starts.
bool build_line_press(BlockLine& line, const Player& player, const std::optional<Cell>& target, Vec3 camera, float now);
// Right release: the line to request when it fits in the blocks held (the
// count drops by its length). Dragging always ends.
struct LineRequest {
    Cell start, end;
    int32_t count = 0;
};
std::optional<LineRequest> build_line_release(BlockLine& line, Player& player, ToolStock& stock,
                                              const std::optional<Cell>& target, Vec3 camera, float now);
// The cursor's cells in line order; those beyond the blocks available are red.
struct CursorCell {
    Cell cell;
    bool red = false;
};
std::vector<CursorCell> build_cursor_cells(const BlockLine& line, bool secondary_held, Cell target, int32_t available);

// One frame of the spade for a connected player of a team.
enum class SpadeAction : uint8_t {
    NONE,
    WOOSH,      // "wav/woosh.wav" at the player
    HIT_BLOCK,  // "wav/hitground.wav" at the block's centre; the local player strikes it
    HIT_PLAYER, // "wav/whack.wav" at the striker, blood at the victim; the local player reports a melee hit
    DIG_THREE,  // heavy swing: "wav/hitground.wav"; the local player requests the three-block dig
};
struct SpadeResult {
    SpadeAction action = SpadeAction::NONE;
    HitResult hit;
};
// `dir`: the camera's view for the local player, `orientation` for others.
SpadeResult spade_update(Players& players, uint8_t id, const WorldQuery& world, Vec3 dir, float now);
// The local player's quick strike on a block: 50 damage and the destroy rule.
DestroyRequest spade_block_strike(BlockDamageTable& table, Cell cell, float now);

// The palette: 8 rows (brightness) by 8 columns (hue); colours as red, green, blue.
using Rgb = std::array<uint8_t, 3>;
Rgb palette_color(int row, int column);
enum class PaletteKey : uint8_t { UP, DOWN, LEFT, RIGHT };
// The next colour for a palette key; grey (111, 111, 111) from a colour not in the palette.
Rgb palette_step(Rgb current, PaletteKey key);

// Colour sampling: a block's colour (darkened by its damage), a player's block
// colour, or the fog colour (0..1 per channel) when nothing is hit.
Rgb build_sample_color(const HitResult& hit, const WorldQuery& world, const BlockDamageTable& table,
                       const Players& players, Vec3 fog);
