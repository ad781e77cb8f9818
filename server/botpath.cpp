// SPDX-License-Identifier: GPL-3.0-or-later
// Bot path finding: standing places, the moves between them and the bounded
// A* search over them (store frame, z down).
#include "server/botpath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "base/constants.h"

namespace {

constexpr int32_t BOTTOM = MAP_DEPTH - 1; // the bottom layer (water on generated maps)
constexpr float COST_DIAGONAL = 1.41421356F;
constexpr float COST_JUMP = 1.0F;  // a jump is slower than a walk
constexpr float COST_DROP = 0.25F; // per block dropped
constexpr float COST_WATER = 2.0F; // per place in the water
constexpr float COST_DIG = 16.0F;  // the wind-up and the swing: two seconds of walking
// The search leans toward the goal: paths at most this much longer than the
// shortest, found with far fewer places expanded on open land.
constexpr float HEURISTIC_WEIGHT = 1.5F;
constexpr uint32_t SLOT_BITS = 16;
constexpr size_t NODE_MAX = (size_t(1) << SLOT_BITS) / 2;

// Where the body's feet are for a place: on the bottom layer the step holds
// the body one cell lower than on any other block.
int32_t feet_level(int32_t z) {
    return z == BOTTOM ? BOTTOM + 1 : z;
}

// True when every cell lo..hi of the column (clamped to the cells above the
// bottom layer; cells above the map are air) is air.
bool air_between(uint64_t column, int32_t lo, int32_t hi) {
    lo = std::max(lo, 0);
    hi = std::min(hi, BOTTOM - 1);
    if(lo > hi)
        return true;
    uint64_t bits = (hi - lo + 1 >= 64 ? ~uint64_t(0) : ((uint64_t(1) << (hi - lo + 1)) - 1)) << lo;
    return (column & bits) == 0;
}

uint32_t place_key(int32_t x, int32_t y, int32_t z) {
    return static_cast<uint32_t>(x) << 15 | static_cast<uint32_t>(y) << 6 | static_cast<uint32_t>(z);
}

bool inside(int32_t x, int32_t y) {
    return x >= 0 && x < MAP_WIDTH && y >= 0 && y < MAP_LENGTH;
}

float octile(int32_t dx, int32_t dy) {
    int32_t a = std::abs(dx), b = std::abs(dy);
    int32_t lo = std::min(a, b), hi = std::max(a, b);
    return static_cast<float>(hi - lo) + COST_DIAGONAL * static_cast<float>(lo);
}

float heuristic(int32_t x, int32_t y, int32_t gx, int32_t gy, int32_t radius) {
    int32_t dx = std::max(0, std::abs(x - gx) - radius);
    int32_t dy = std::max(0, std::abs(y - gy) - radius);
    return octile(dx, dy);
}

// The node of a place, added when new; -1 when the pool is full.
int32_t node_of(BotPathScratch& s, uint32_t key, bool& fresh) {
    uint32_t mask = (1u << SLOT_BITS) - 1;
    uint32_t h = (key * 2654435761u) >> (32 - SLOT_BITS);
    for(;; h = (h + 1) & mask) {
        if(s.stamp[h] != s.search) {
            if(s.nodes.size() >= NODE_MAX)
                return -1;
            s.stamp[h] = s.search;
            s.slot[h] = static_cast<uint32_t>(s.nodes.size());
            s.nodes.push_back({key});
            fresh = true;
            return static_cast<int32_t>(s.slot[h]);
        }
        if(s.nodes[s.slot[h]].key == key) {
            fresh = false;
            return static_cast<int32_t>(s.slot[h]);
        }
    }
}

void scratch_begin(BotPathScratch& s) {
    if(s.slot.empty()) {
        s.slot.assign(size_t(1) << SLOT_BITS, 0);
        s.stamp.assign(size_t(1) << SLOT_BITS, 0);
        s.nodes.reserve(4096);
    }
    s.search++;
    if(s.search == 0) { // the stamps wrapped: forget every old one
        std::fill(s.stamp.begin(), s.stamp.end(), 0);
        s.search = 1;
    }
    s.nodes.clear();
    s.open.clear();
}

struct Neighbour {
    int32_t x, y, z;
    BotMove move;
    float cost;
};

// Up to 8 moves out of place (x, y, z): the four sides (a walk, climb, drop or
// dig) and the diagonals on level ground with both sides open.
int neighbours(const Map& map, int32_t x, int32_t y, int32_t z, bool dig, std::array<Neighbour, 8>& out) {
    constexpr std::array<std::array<int32_t, 2>, 8> DIRS = {
        {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};
    int n = 0;
    std::array<bool, 4> side_open{};
    int32_t feet = feet_level(z);
    for(int d = 0; d < 8; d++) {
        int32_t nx = x + DIRS[d][0], ny = y + DIRS[d][1];
        if(!inside(nx, ny))
            continue;
        if(d >= 4) {
            int a = DIRS[d][0] > 0 ? 0 : 1, b = DIRS[d][1] > 0 ? 2 : 3;
            if(!side_open[a] || !side_open[b])
                continue;
            uint64_t c = botpath_column(map, nx, ny);
            if(botpath_can_stand(c, z))
                out[n++] = {nx, ny, z, BotMove::Walk, COST_DIAGONAL + (z == BOTTOM ? COST_WATER : 0.0F)};
            continue;
        }
        uint64_t c = botpath_column(map, nx, ny);
        side_open[d] = air_between(c, feet - BOTPATH_BODY, feet - 1);
        if(auto step = botpath_step(map, x, y, z, nx, ny)) {
            float cost = 1.0F + (step->z == BOTTOM ? COST_WATER : 0.0F);
            int32_t drop = feet_level(step->z) - feet;
            if(step->move == BotMove::Jump)
                cost += COST_JUMP;
            else if(drop > 0)
                cost += COST_DROP * static_cast<float>(drop);
            out[n++] = {nx, ny, step->z, step->move, cost};
        } else if(dig && botpath_diggable(z) && (c >> z & 1u)) {
            out[n++] = {nx, ny, z, BotMove::Dig, 1.0F + COST_DIG};
        }
    }
    return n;
}

BotPath reconstruct(const BotPathScratch& s, int32_t last, bool complete) {
    BotPath path;
    path.complete = complete;
    for(int32_t i = last; i >= 0 && s.nodes[i].parent >= 0; i = s.nodes[i].parent) {
        uint32_t k = s.nodes[i].key;
        path.points.push_back({static_cast<int32_t>(k >> 15), static_cast<int32_t>((k >> 6) & 511),
                               static_cast<int32_t>(k & 63), s.nodes[i].move});
    }
    std::reverse(path.points.begin(), path.points.end());
    return path;
}

} // namespace

uint64_t botpath_column(const Map& map, int32_t x, int32_t y) {
    if(x < 0 || y < 0 || static_cast<uint32_t>(x) >= map.width || static_cast<uint32_t>(y) >= map.height ||
       map.geometry.empty())
        return ~uint64_t(0);
    if(map.depth == 64) { // one column is two whole bitmap words, top first
        size_t word = (static_cast<size_t>(x) + static_cast<size_t>(y) * map.width) * 2;
        return static_cast<uint64_t>(map.geometry[word]) | static_cast<uint64_t>(map.geometry[word + 1]) << 32;
    }
    uint64_t bits = 0;
    for(uint32_t z = 0; z < 64; z++)
        if(z >= map.depth || mapstore_is_solid(map, x, y, static_cast<int32_t>(z)))
            bits |= uint64_t(1) << z;
    return bits;
}

bool botpath_can_stand(uint64_t column, int32_t z) {
    if(z < 0 || z > BOTTOM || !(column >> z & 1u))
        return false;
    return air_between(column, feet_level(z) - BOTPATH_BODY, z - 1);
}

std::optional<int32_t> botpath_stand(const Map& map, int32_t x, int32_t y, int32_t feet) {
    if(!inside(x, y))
        return std::nullopt;
    uint64_t c = botpath_column(map, x, y);
    int32_t from = std::clamp(feet - 1, 0, BOTTOM);
    for(int32_t z = from; z <= BOTTOM; z++)
        if(botpath_can_stand(c, z))
            return z;
    for(int32_t z = from - 1; z >= 0; z--)
        if(botpath_can_stand(c, z))
            return z;
    return std::nullopt;
}

std::optional<BotStep> botpath_step(const Map& map, int32_t x, int32_t y, int32_t z, int32_t nx, int32_t ny) {
    if(!inside(nx, ny))
        return std::nullopt;
    uint64_t own = botpath_column(map, x, y);
    uint64_t next = botpath_column(map, nx, ny);
    int32_t feet = feet_level(z);
    // Nearest place first: level, then one up or down, and so on.
    for(int32_t k = 0; k <= BOTPATH_DROP_MAX; k++) {
        for(int32_t sign : {-1, 1}) {
            if(k == 0 && sign > 0)
                continue;
            int32_t rise = -sign * k; // positive: up
            if(rise > BOTPATH_RISE_MAX)
                continue;
            int32_t to_feet = feet - rise;
            int32_t nz = to_feet == BOTTOM + 1 ? BOTTOM : to_feet;
            if(to_feet > BOTTOM + 1 || nz < 0 || !botpath_can_stand(next, nz) || feet_level(nz) != to_feet)
                continue;
            bool ok = rise > 0 ? air_between(own, feet - BOTPATH_BODY - rise, feet - 1)
                               : air_between(next, feet - BOTPATH_BODY, to_feet - 1);
            if(!ok)
                continue;
            BotMove move = rise >= 2 ? BotMove::Jump : rise <= -2 ? BotMove::Drop : BotMove::Walk;
            return BotStep{nz, move};
        }
    }
    return std::nullopt;
}

bool botpath_diggable(int32_t z) {
    // The three cells above z go; none may be in the two bottom layers.
    return z >= 1 && z - 1 < BOTTOM - 1;
}

BotPath botpath_find(const Map& map, BotWaypoint start, int32_t goal_x, int32_t goal_y, const BotPathLimits& limits,
                     BotPathScratch& s) {
    scratch_begin(s);
    BotPath none;
    if(!inside(start.x, start.y))
        return none;
    auto push = [&](int32_t node, float f) {
        s.open.push_back({-f, node}); // max-heap on -f: the smallest f on top
        std::push_heap(s.open.begin(), s.open.end());
    };
    bool fresh = false;
    int32_t first = node_of(s, place_key(start.x, start.y, start.z), fresh);
    push(first, heuristic(start.x, start.y, goal_x, goal_y, limits.goal_radius));
    int32_t best = first;
    float best_h = heuristic(start.x, start.y, goal_x, goal_y, limits.goal_radius);
    std::array<Neighbour, 8> around{};
    int expanded = 0;
    while(!s.open.empty() && expanded < limits.node_limit) {
        std::pop_heap(s.open.begin(), s.open.end());
        int32_t at = s.open.back().second;
        s.open.pop_back();
        if(s.nodes[at].closed)
            continue;
        s.nodes[at].closed = true;
        expanded++;
        uint32_t key = s.nodes[at].key;
        int32_t x = static_cast<int32_t>(key >> 15), y = static_cast<int32_t>((key >> 6) & 511);
        int32_t z = static_cast<int32_t>(key & 63);
        float h = heuristic(x, y, goal_x, goal_y, limits.goal_radius);
        if(h <= 0.0F) {
            BotPath path = reconstruct(s, at, true);
            path.expanded = expanded;
            return path;
        }
        if(h < best_h) {
            best_h = h;
            best = at;
        }
        int n = neighbours(map, x, y, z, limits.dig, around);
        for(int i = 0; i < n; i++) {
            const Neighbour& nb = around[i];
            int32_t next = node_of(s, place_key(nb.x, nb.y, nb.z), fresh);
            if(next < 0)
                break;
            float g = s.nodes[at].g + nb.cost;
            if(!fresh && (s.nodes[next].closed || s.nodes[next].g <= g))
                continue;
            s.nodes[next].g = g;
            s.nodes[next].parent = at;
            s.nodes[next].move = nb.move;
            push(next, g + HEURISTIC_WEIGHT * heuristic(nb.x, nb.y, goal_x, goal_y, limits.goal_radius));
        }
    }
    BotPath path = reconstruct(s, best, false);
    path.expanded = expanded;
    return path;
}
