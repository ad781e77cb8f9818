// SPDX-License-Identifier: GPL-3.0-or-later
// Open air by columns: a column's open bits spread through its air runs with
// a logarithmic fill, then to the four neighbour columns (wrapping) through
// their air; a work list of columns runs until nothing changes.
#include "world/openair.h"

#include <bit>

namespace {

constexpr uint32_t SIZE = 512;
constexpr uint32_t DEPTH = 64;

// Every bit of `air` reachable from `seed` (a subset of it) within air, up
// and down the column.
uint64_t fill_runs(uint64_t seed, uint64_t air) {
    uint64_t up = seed, m = air;
    up |= (up << 1) & m, m &= m << 1;
    up |= (up << 2) & m, m &= m << 2;
    up |= (up << 4) & m, m &= m << 4;
    up |= (up << 8) & m, m &= m << 8;
    up |= (up << 16) & m, m &= m << 16;
    up |= (up << 32) & m;
    uint64_t down = seed;
    m = air;
    down |= (down >> 1) & m, m &= m >> 1;
    down |= (down >> 2) & m, m &= m >> 2;
    down |= (down >> 4) & m, m &= m >> 4;
    down |= (down >> 8) & m, m &= m >> 8;
    down |= (down >> 16) & m, m &= m >> 16;
    down |= (down >> 32) & m;
    return up | down;
}

uint64_t air_of(const Map& map, uint32_t i) {
    return ~mapstore_column_solid(map, i % SIZE, i / SIZE);
}

// Runs the work list: each queued column fills its open bits through its air
// and hands them to its neighbours' air.
void spread(const Map& map, std::vector<uint64_t>& open, std::vector<uint32_t>& work, std::vector<uint8_t>& queued,
            std::vector<uint32_t>* changed) {
    while(!work.empty()) {
        const uint32_t i = work.back();
        work.pop_back();
        queued[i] = 0;
        const uint64_t air = air_of(map, i);
        const uint64_t filled = fill_runs(open[i] & air, air);
        if((filled & ~open[i]) != 0 && changed)
            changed->push_back(i);
        open[i] |= filled;
        const uint32_t x = i % SIZE, y = i / SIZE;
        const uint32_t next[4] = {((x + 1) & (SIZE - 1)) + y * SIZE, ((x - 1) & (SIZE - 1)) + y * SIZE,
                                  x + ((y + 1) & (SIZE - 1)) * SIZE, x + ((y - 1) & (SIZE - 1)) * SIZE};
        for(uint32_t n : next) {
            const uint64_t gain = filled & air_of(map, n) & ~open[n];
            if(gain == 0)
                continue;
            open[n] |= gain;
            if(changed)
                changed->push_back(n);
            if(!queued[n]) {
                queued[n] = 1;
                work.push_back(n);
            }
        }
    }
}

} // namespace

bool openair_supported(const Map& map) {
    return map.width == SIZE && map.height == SIZE && map.depth == DEPTH && map.geometry.size() >= 2 * SIZE * SIZE;
}

void openair_compute(const Map& map, std::vector<uint64_t>& open) {
    open.clear();
    if(!openair_supported(map))
        return;
    open.assign(SIZE * SIZE, 0);
    std::vector<uint32_t> work;
    work.reserve(SIZE * SIZE);
    std::vector<uint8_t> queued(SIZE * SIZE, 1);
    // The sky reaches down each column to its first solid cell.
    for(uint32_t i = 0; i < SIZE * SIZE; i++) {
        const uint64_t solid = ~air_of(map, i);
        open[i] = solid == 0 ? ~uint64_t{0} : (solid & -solid) - 1;
        work.push_back(SIZE * SIZE - 1 - i);
    }
    spread(map, open, work, queued, nullptr);
}

namespace {

// Opens each air cell of `cells` (all of them, or only those that touch open
// air or the sky) with the air behind it.
void open_cells(const Map& map, std::vector<uint64_t>& open, std::span<const MapCell> cells, bool only_touching,
                std::vector<uint32_t>& changed) {
    if(open.size() != SIZE * SIZE || !openair_supported(map))
        return;
    const size_t first = changed.size(); // what this call appends starts here
    std::vector<uint32_t> work;
    std::vector<uint8_t> queued(SIZE * SIZE, 0);
    for(const MapCell& c : cells) {
        if(c.x < 0 || c.y < 0 || c.z < 0 || c.x >= static_cast<int32_t>(SIZE) || c.y >= static_cast<int32_t>(SIZE) ||
           c.z >= static_cast<int32_t>(DEPTH))
            continue;
        const auto x = static_cast<uint32_t>(c.x), y = static_cast<uint32_t>(c.y);
        const uint32_t i = x + y * SIZE;
        const uint64_t bit = uint64_t{1} << c.z;
        if(mapstore_column_solid(map, x, y) & bit)
            continue; // filled again since
        const uint64_t around = open[((x + 1) & (SIZE - 1)) + y * SIZE] | open[((x - 1) & (SIZE - 1)) + y * SIZE] |
                                open[x + ((y + 1) & (SIZE - 1)) * SIZE] | open[x + ((y - 1) & (SIZE - 1)) * SIZE];
        const uint64_t air = air_of(map, i);
        const uint64_t column_open = open[i] & air;
        const bool touches = c.z == 0 || (around & bit) || (column_open & ((bit << 1) | (bit >> 1))) || (open[i] & bit);
        if(only_touching && !touches)
            continue;
        if(!(open[i] & bit))
            changed.push_back(i);
        open[i] |= bit;
        if(!queued[i]) {
            queued[i] = 1;
            work.push_back(i);
        }
    }
    spread(map, open, work, queued, &changed);
    if(changed.size() == first)
        return;
    // Each column once, with the columns around it: their hidden air looks at it.
    std::vector<uint8_t> told(SIZE * SIZE, 0);
    std::vector<uint32_t> gained(changed.begin() + static_cast<std::ptrdiff_t>(first), changed.end());
    changed.resize(first);
    for(uint32_t i : gained) {
        const uint32_t x = i % SIZE, y = i / SIZE;
        for(uint32_t dy = 0; dy < 3; dy++)
            for(uint32_t dx = 0; dx < 3; dx++) {
                const uint32_t n = ((x + dx - 1) & (SIZE - 1)) + ((y + dy - 1) & (SIZE - 1)) * SIZE;
                if(!told[n]) {
                    told[n] = 1;
                    changed.push_back(n);
                }
            }
    }
}

} // namespace

void openair_extend(const Map& map, std::vector<uint64_t>& open, std::span<const MapCell> removed,
                    std::vector<uint32_t>& changed) {
    open_cells(map, open, removed, true, changed);
}

bool openair_is_open(const std::vector<uint64_t>& open, const MapCell& cell) {
    if(open.size() != SIZE * SIZE || cell.x < 0 || cell.y < 0 || cell.z < 0 || cell.x >= static_cast<int32_t>(SIZE) ||
       cell.y >= static_cast<int32_t>(SIZE) || cell.z >= static_cast<int32_t>(DEPTH))
        return true; // no set, or outside the map: nothing to open
    return (open[static_cast<size_t>(cell.x) + static_cast<size_t>(cell.y) * SIZE] >> cell.z) & 1u;
}

void openair_open_at(const Map& map, std::vector<uint64_t>& open, const MapCell& cell, std::vector<uint32_t>& changed) {
    open_cells(map, open, {&cell, 1}, false, changed);
}

uint64_t openair_hidden(const Map& map, const std::vector<uint64_t>& open, uint32_t x, uint32_t y) {
    if(open.size() != SIZE * SIZE || x >= SIZE || y >= SIZE)
        return 0;
    uint64_t near = 0;
    for(uint32_t dy = 0; dy < 3; dy++)
        for(uint32_t dx = 0; dx < 3; dx++) {
            const uint64_t o = open[((x + dx - 1) & (SIZE - 1)) + ((y + dy - 1) & (SIZE - 1)) * SIZE];
            near |= o | (o << 1) | (o >> 1);
        }
    return ~mapstore_column_solid(map, x, y) & ~near;
}
