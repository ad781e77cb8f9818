// SPDX-License-Identifier: GPL-3.0-or-later
// Map generator structures: houses on level ground and bridges across valleys
// and water, placed by the seeded stream so that every seed has its own layout.
#include <algorithm>
#include <vector>

#include "world/mapgen_internal.h"

namespace mapgen {

namespace {

bool overlaps(const std::vector<Rect>& used, const Rect& r) {
    for(const Rect& u : used)
        if(r.x0 <= u.x1 && u.x0 <= r.x1 && r.y0 <= u.y1 && u.y0 <= r.y1)
            return true;
    return false;
}

// A house: stone foundation up to the floor, plank floor, walls with a door
// and windows, a flat roof with a low parapet.
void build_house(Grid& g, int x0, int y0, int w, int l, int floor, int storey, Material wall) {
    const int x1 = x0 + w - 1, y1 = y0 + l - 1;
    const int roof = floor + storey + 1;
    for(int y = y0; y <= y1; y++) {
        for(int x = x0; x <= x1; x++) {
            for(int gy = 1; gy < floor; gy++)
                if(!solid(g, x, y, gy))
                    put(g, x, y, gy, STONE);
            put(g, x, y, floor, PLANK);
            bool edge = x == x0 || x == x1 || y == y0 || y == y1;
            for(int gy = floor + 1; gy < roof; gy++)
                put(g, x, y, gy, edge ? wall : AIR);
            put(g, x, y, roof, ROOF);
            if(edge)
                put(g, x, y, roof + 1, ROOF);
            for(int gy = roof + 2; gy < D; gy++)
                put(g, x, y, gy, AIR);
        }
    }
    // Door in the middle of the south wall, two blocks high.
    int door = x0 + w / 2;
    put(g, door, y0, floor + 1, AIR);
    put(g, door, y0, floor + 2, AIR);
    // Windows every third block, one block above the door's top.
    int sill = floor + 3;
    if(sill < roof) {
        for(int x = x0 + 2; x < x1 - 1; x += 3) {
            if(x != door)
                put(g, x, y0, sill, AIR);
            put(g, x, y1, sill, AIR);
        }
        for(int y = y0 + 2; y < y1 - 1; y += 3) {
            put(g, x0, y, sill, AIR);
            put(g, x1, y, sill, AIR);
        }
    }
}

} // namespace

void place_buildings(Grid& g, Rng& rng) {
    static constexpr Material WALLS[] = {BRICK, TIMBER, PLASTER};
    std::vector<Rect>& used = g.used;
    int wanted = rng.range(5, 9);
    for(int attempt = 0; attempt < 400 && wanted > 0; attempt++) {
        int w = rng.range(7, 13), l = rng.range(7, 11);
        int x0 = rng.range(8, W - 8 - w), y0 = rng.range(8, L - 8 - l);
        int lo = D, hi = -1;
        for(int y = y0; y < y0 + l; y++)
            for(int x = x0; x < x0 + w; x++) {
                lo = std::min<int>(lo, g.height[column(x, y)]);
                hi = std::max<int>(hi, g.height[column(x, y)]);
            }
        int storey = rng.range(4, 6);
        if(lo < 3 || hi - lo > 2 || hi + storey + 3 >= D)
            continue; // water, slopes and the sky limit are no places to build
        Rect area{x0 - 3, y0 - 3, x0 + w + 2, y0 + l + 2};
        if(overlaps(used, area))
            continue;
        used.push_back(area);
        build_house(g, x0, y0, w, l, hi, storey, WALLS[rng.next() % 3]);
        wanted--;
    }
}

namespace {

// A deck three blocks wide with railings, from (x, y) along (dx, dy) for `length`
// cells at game height `deck`, with stone pillars down to the ground every 10 cells.
void build_bridge(Grid& g, int x, int y, int dx, int dy, int length, int deck) {
    const int px = dy, py = dx; // across the deck
    for(int i = 0; i <= length; i++) {
        int cx = x + dx * i, cy = y + dy * i;
        for(int side = -2; side <= 2; side++) {
            int sx = cx + px * side, sy = cy + py * side;
            bool rail = side == -2 || side == 2;
            put(g, sx, sy, deck, rail ? RAIL : PLANK);
            for(int gy = deck + 1; gy <= deck + 4; gy++)
                put(g, sx, sy, gy, AIR);
            if(rail && i % 2 == 0)
                put(g, sx, sy, deck + 1, RAIL);
        }
        if(i > 0 && i < length && i % 10 == 0) {
            for(int gy = deck - 1; gy >= 1 && !solid(g, cx, cy, gy); gy--) {
                put(g, cx + px, cy + py, gy, STONE);
                put(g, cx - px, cy - py, gy, STONE);
            }
        }
    }
}

} // namespace

void place_bridges(Grid& g, Rng& rng) {
    std::vector<Rect>& used = g.used;
    int wanted = rng.range(2, 4);
    for(int attempt = 0; attempt < 3000 && wanted > 0; attempt++) {
        int x = rng.range(12, W - 13), y = rng.range(12, L - 13);
        bool along_x = rng.next() & 1;
        int dx = along_x ? 1 : 0, dy = along_x ? 0 : 1;
        int start = g.height[column(x, y)];
        if(start < 4 || start > 40)
            continue;
        int deck = start + 1;
        // Walk out until the ground comes back up to the deck; the gap must be deep.
        int length = 0, lowest = start;
        for(int i = 1; i <= 72; i++) {
            int cx = x + dx * i, cy = y + dy * i;
            if(cx >= W - 4 || cy >= L - 4)
                break;
            int h = g.height[column(cx, cy)];
            if(i > 1 && h >= deck - 1) {
                length = i;
                break;
            }
            lowest = std::min(lowest, h);
        }
        if(length < 14 || deck - lowest < 6)
            continue;
        Rect area{std::min(x, x + dx * length) - 3, std::min(y, y + dy * length) - 3, std::max(x, x + dx * length) + 3,
                  std::max(y, y + dy * length) + 3};
        if(overlaps(used, area))
            continue;
        used.push_back(area);
        build_bridge(g, x, y, dx, dy, length, deck);
        wanted--;
    }
}

} // namespace mapgen
