// SPDX-License-Identifier: GPL-3.0-or-later
// Map operations in game coordinates on a World: locked queries, block edits
// reported to the world's listener, map loading and the 6-connected block line.
#include "world/map.h"

#include "world/openair.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

// With the write lock held: the open air of a new map.
void find_open_air(World& world) {
    if(world.hide_enclosed_faces)
        openair_compute(world.map, world.open_air);
    else
        world.open_air = {};
}

} // namespace

void map_init(World& world) {
    std::unique_lock lock(world.lock);
    mapstore_free(world.map);
    mapstore_create(world.map, MAP_WIDTH, MAP_LENGTH, MAP_DEPTH, nullptr, 0);
    find_open_air(world);
}

int map_load(World& world, std::span<const uint8_t> vxl) {
    std::unique_lock lock(world.lock);
    int ok = mapstore_create(world.map, MAP_WIDTH, MAP_LENGTH, MAP_DEPTH, vxl);
    find_open_air(world);
    return ok;
}

int map_load(World& world, const uint8_t* bytes, size_t length) {
    std::unique_lock lock(world.lock);
    int ok = mapstore_create(world.map, MAP_WIDTH, MAP_LENGTH, MAP_DEPTH, bytes, length);
    find_open_air(world);
    return ok;
}

void map_replace(World& world, Map&& fresh) {
    // The new map's open air is found before the lock is taken.
    std::vector<uint64_t> open;
    if(world.hide_enclosed_faces)
        openair_compute(fresh, open);
    std::unique_lock lock(world.lock);
    mapstore_free(world.map);
    world.map = std::move(fresh);
    world.open_air = std::move(open);
}

void map_hide_enclosed_faces(World& world, bool on) {
    std::unique_lock lock(world.lock);
    world.hide_enclosed_faces = on;
    find_open_air(world);
}

// Tells the listener of the columns whose enclosed air an edit opened.
static void map_tell_opened(World& world, std::span<const uint32_t> columns) {
    if(columns.empty())
        return;
    std::vector<MapColumn> changed;
    changed.reserve(columns.size());
    for(uint32_t i : columns)
        changed.push_back({static_cast<int32_t>(i % MAP_WIDTH), static_cast<int32_t>(i / MAP_WIDTH)});
    if(world.listener.columns_changed)
        world.listener.columns_changed(world.listener.user, changed);
    else if(world.listener.column_changed)
        for(const MapColumn& c : changed)
            world.listener.column_changed(world.listener.user, c.x, c.z);
}

void map_open_air_at(World& world, const float eye[3]) {
    // The negated tests also refuse NaN.
    if(!(eye[0] >= 0.0F && eye[0] < MAP_WIDTH && eye[1] >= 0.0F && eye[1] < MAP_DEPTH && eye[2] >= 0.0F &&
         eye[2] < MAP_LENGTH))
        return;
    const auto x = static_cast<int32_t>(eye[0]), y = static_cast<int32_t>(eye[1]), z = static_cast<int32_t>(eye[2]);
    const MapCell cell{x, z, game_y_to_store_z(y)};
    {
        std::shared_lock lock(world.lock);
        if(openair_is_open(world.open_air, cell) || mapstore_is_solid(world.map, cell.x, cell.y, cell.z))
            return;
    }
    std::vector<uint32_t> opened;
    {
        std::unique_lock lock(world.lock);
        openair_open_at(world.map, world.open_air, cell, opened);
    }
    map_tell_opened(world, opened);
}

uint32_t map_color_at(const World& world, int32_t x, int32_t y, int32_t z) {
    uint32_t color;
    {
        // Only the store read needs the lock; the conversion works on a local copy.
        std::shared_lock lock(world.lock);
        color = mapstore_get_color(world.map, x, z, game_y_to_store_z(y));
    }
    return color_store_to_game(color);
}

bool map_solid_at(const World& world, int32_t x, int32_t y, int32_t z) {
    // Takes the lock itself, and std::shared_mutex is not recursive, so a thread already holding
    // world.lock must not call this.
    std::shared_lock lock(world.lock);
    return mapstore_is_solid(world.map, x, z, game_y_to_store_z(y));
}

void map_set_block(World& world, int32_t x, int32_t y, int32_t z, uint32_t color) {
    std::vector<uint32_t> opened;
    {
        std::unique_lock lock(world.lock);
        if(color == BLOCK_REMOVE) {
            mapstore_remove(world.map, x, z, game_y_to_store_z(y));
            if(!world.open_air.empty()) {
                const MapCell cell{x, z, game_y_to_store_z(y)};
                openair_extend(world.map, world.open_air, {&cell, 1}, opened);
            }
        } else {
            mapstore_set(world.map, x, z, game_y_to_store_z(y), color_game_to_store(color));
        }
    }
    // A column outside the map changed nothing (the store ignored the edit).
    if(world.listener.column_changed && x >= 0 && x < MAP_WIDTH && z >= 0 && z < MAP_LENGTH)
        world.listener.column_changed(world.listener.user, x, z);
    map_tell_opened(world, opened);
}

namespace {

// Fixed-point stepping state of one axis: 1024 units per cell.
struct LineAxis {
    int64_t step;
    // Distance along the main axis at which this axis next crosses a cell border; the smallest of
    // the three moves next.
    int64_t counter;
    int32_t dir;
};

LineAxis line_axis(int64_t d, int64_t d_main, bool main) {
    if(main)
        return {1024, 512, d < 0 ? -1 : 1};
    // The main counter stays below 65 * 1024 = 66560 within 64 cells, far under 0xFFFFF.
    if(d == 0)
        return {0x1FFFFF, 0xFFFFF, 0}; // never the smallest counter
    // Main-axis distance per cell of this axis: d = 3 with d_main = 10 gives 3413, first crossing
    // at 1707 (1706 for d = -3).
    int64_t s = std::llabs(1024 * d_main / d);
    return {s, d < 0 ? s / 2 : s - s / 2, d < 0 ? -1 : 1};
}

} // namespace

int map_block_line(int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2, MapCell* out) {
    const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1, dz = int64_t{z2} - z1;
    const int64_t ax = std::llabs(dx), ay = std::llabs(dy), az = std::llabs(dz);
    // On equal lengths x wins over y and z, and y over z.
    int main_axis = 1; // 0 x, 1 y, 2 z
    if(ax >= ay && ax >= az)
        main_axis = 0;
    else if(ay < az)
        main_axis = 2;
    const int64_t d_main = main_axis == 0 ? dx : (main_axis == 1 ? dy : dz);
    LineAxis axis[3] = {line_axis(dx, d_main, main_axis == 0), line_axis(dy, d_main, main_axis == 1),
                        line_axis(dz, d_main, main_axis == 2)};
    int32_t cell[3] = {x1, y1, z1};
    const int32_t end[3] = {x2, y2, z2};
    int count = 0;
    for(;;) {
        if(out)
            out[count] = {cell[0], cell[1], cell[2]};
        count++;
        // Tested before stepping, so equal end points give one cell and never divide or step.
        if(count >= MAP_BLOCK_LINE_MAX || (cell[0] == end[0] && cell[1] == end[1] && cell[2] == end[2]))
            break;
        int k;
        // Ties go to z, then y, then x. From (0, 0, 0) to (2, 1, 0) the counters 512 and 1024 give
        // x, y, x: four cells.
        if(axis[2].counter <= std::min(axis[0].counter, axis[1].counter))
            k = 2;
        else if(axis[0].counter < axis[1].counter)
            k = 0;
        else
            k = 1;
        cell[k] += axis[k].dir;
        // The cell just entered is neither stored nor counted; the start cell is not tested, so
        // the count is at least 1.
        if(cell[0] < 0 || cell[0] >= MAP_WIDTH || cell[1] < 0 || cell[1] >= MAP_LENGTH || cell[2] < 0 ||
           cell[2] >= MAP_DEPTH)
            break;
        axis[k].counter += axis[k].step;
    }
    return count;
}
