// SPDX-License-Identifier: GPL-3.0-or-later
// Bot path finding: a bounded A* over the standing places of a map, where a
// place is a column and the solid cell under the feet with room for the body
// above it. Moves follow what the shared movement step allows: level walks and
// diagonals on open ground, a step up of one or two blocks (taken with a jump),
// drops down to a safe height, and a dig through a wall too high to climb.
// Water (the bottom layer) costs more than land, so paths keep out of it where
// they can. Pure: reads the map store only.
//
// Store frame throughout: x and y span the columns, z points down (0 top, 63
// the bottom layer). A place is named by the solid cell z the body stands on.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "world/mapstore.h"

inline constexpr int BOTPATH_NODE_LIMIT = 2500; // places expanded per search
inline constexpr int BOTPATH_RISE_MAX = 2;      // blocks climbed in one move (with a jump)
inline constexpr int BOTPATH_DROP_MAX = 6;      // blocks dropped in one move: no fall damage below 8
inline constexpr int BOTPATH_BODY = 3;          // air cells a standing body needs above its ground

enum class BotMove : uint8_t {
    Walk, // level, or one block down or up that the step climbs on its own
    Jump, // two blocks up: jump at the edge
    Drop, // two or more blocks down
    Dig,  // the body's cells in the next column are solid: dig them out first
};

struct BotWaypoint {
    int32_t x = 0, y = 0, z = 0; // column and the solid cell stood on
    BotMove move = BotMove::Walk;
};

struct BotPath {
    std::vector<BotWaypoint> points; // from the first place after the start to the last
    bool complete = false;           // the last point reaches the goal (else: the place nearest to it)
    int expanded = 0;                // places the search expanded
};

struct BotPathLimits {
    int node_limit = BOTPATH_NODE_LIMIT;
    int goal_radius = 0; // columns (Chebyshev) from the goal that count as reaching it
    bool dig = true;     // walls may be dug through
};

// Scratch memory of searches, reused between them (one per caller thread).
struct BotPathScratch {
    struct Node {
        uint32_t key = 0;
        float g = 0;
        int32_t parent = -1;
        BotMove move = BotMove::Walk;
        bool closed = false;
    };
    std::vector<Node> nodes;
    std::vector<std::pair<float, int32_t>> open; // heap of (f, node)
    std::vector<uint32_t> slot;                  // hash of place keys to node index + 1
    std::vector<uint32_t> stamp;                 // search number that wrote each slot
    uint32_t search = 0;
};

// The 64 solid bits of column (x, y), bit z set for a solid cell; columns
// outside the map are all solid.
uint64_t botpath_column(const Map& map, int32_t x, int32_t y);

// True when cell z of the column is solid with BOTPATH_BODY air cells above it.
bool botpath_can_stand(uint64_t column, int32_t z);

// The standing place of column (x, y) for a body whose feet are near store z
// `feet` (the nearest place at or below feet - 1, else the nearest above);
// nothing for a column without one.
std::optional<int32_t> botpath_stand(const Map& map, int32_t x, int32_t y, int32_t feet);

// The move from place (x, y, z) into the neighbouring column (nx, ny) and the
// place it ends on, if the movement allows one (digs not included).
struct BotStep {
    int32_t z = 0;
    BotMove move = BotMove::Walk;
};
std::optional<BotStep> botpath_step(const Map& map, int32_t x, int32_t y, int32_t z, int32_t nx, int32_t ny);

// The cells of column (x, y) a dig clears to stand on z: z - 1 .. z - 3, and
// whether each can be removed (above the two bottom layers).
bool botpath_diggable(int32_t z);

// A* from place `start` to any place within `limits.goal_radius` columns of
// (goal_x, goal_y). When the node limit runs out first, the path leads to the
// expanded place nearest to the goal (complete = false); empty when the start
// is already there or nothing nearer was found.
BotPath botpath_find(const Map& map, BotWaypoint start, int32_t goal_x, int32_t goal_y, const BotPathLimits& limits,
                     BotPathScratch& scratch);
