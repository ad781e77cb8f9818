// SPDX-License-Identifier: GPL-3.0-or-later
// Map operations in game coordinates on a World (a map and its lock): voxel
// queries and edits under the world's lock, the changed column reported to the
// world's listener after every edit, block lines, map loading.
//
// Game (and render) frame: x 0..511, y up 0..63, z 0..511. Game voxel (x, y, z)
// is store voxel (x, z, 63 - y). Game colours are 0x00BBGGRR (red lowest);
// store colours have blue lowest: conversion swaps the lowest and third byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <span>
#include <vector>

#include "base/constants.h"
#include "world/mapstore.h"

// The colour value of `map_set_block` that removes the voxel.
inline constexpr uint32_t BLOCK_REMOVE = 0xFFFFFFFF;

// Cells a block line holds at most (store-frame MapCell, base/constants.h).
inline constexpr int MAP_BLOCK_LINE_MAX = 64;

// Swaps the lowest and third byte of the low 24 bits (game <-> store colour order).
constexpr uint32_t map_color_convert(uint32_t c) {
    return color_game_to_store(c);
}

// Told of every column an edit changed (game x, z; inside the map), on the
// editing thread (the main thread or the collapse worker), after the lock is
// released. The client marks the chunks that show the column.
struct MapColumn {
    int32_t x;
    int32_t z;
};
struct MapListener {
    void (*column_changed)(void* user, int32_t x, int32_t z) = nullptr;
    void* user = nullptr;
    // Optional: told of many columns at once (a fallen structure), each once.
    // Without it, column_changed hears them one by one.
    void (*columns_changed)(void* user, std::span<const MapColumn> columns) = nullptr;
};

// A map with its reader/writer lock: the map store (store frame) plus who
// hears of edits. The client's composition root owns one; tests build their own.
struct World {
    Map map;
    mutable std::shared_mutex lock;
    MapListener listener;
    // The map's open air (world/openair.h) while faces seen only from enclosed
    // air are left out of the meshes (map_hide_enclosed_faces); empty: every
    // air cell counts as seen. Under `lock` like the map.
    std::vector<uint64_t> open_air;
    bool hide_enclosed_faces = false;

    World() = default;
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World() { mapstore_free(map); }
};

// Creates the flat 512 x 512 x 64 map under the write lock (start-up).
void map_init(World& world);

// Replaces the map with a VXL file of 512 x 512 x 64 under the write lock
// (`mapstore_create` over the held map, whose storage the new one reuses, so
// that a later map does not fault its pages in again). Returns the store's result (1 or 0;
// empty data gives 0 and an all-solid map). The caller then asks for every
// chunk to be remeshed (`chunk_rebuild_all`).
int map_load(World& world, std::span<const uint8_t> vxl);
// The same with pointer and length; bytes == nullptr gives the flat map.
int map_load(World& world, const uint8_t* bytes, size_t length);

// Replaces the map with an already built one under the write lock (the old
// map is freed). The caller queues the remeshing.
void map_replace(World& world, Map&& fresh);

// Switches the leaving out of faces that only enclosed air sees (finding the
// open air of the map now and after every load) under the write lock. The
// caller then asks for every chunk to be remeshed.
void map_hide_enclosed_faces(World& world, bool on);

// With enclosed faces hidden: an eye (game frame) in an air cell that no open
// air reaches opens that air (under the write lock, only then), and the
// listener hears of the columns to remesh, so the pocket shows around it. An
// eye outside the map (or not finite) changes nothing.
void map_open_air_at(World& world, const float eye[3]);

// Colour in game order under the read lock: 0 for air or outside the map; the
// default colour (red 0x67, green 0x40, blue 0x28) for a solid voxel without one.
uint32_t map_color_at(const World& world, int32_t x, int32_t y, int32_t z);

// Solid test under the read lock, with the store's rules (x and z wrap, above
// the map is air, below it solid).
bool map_solid_at(const World& world, int32_t x, int32_t y, int32_t z);

// BLOCK_REMOVE removes the voxel, any other colour (game order, top byte zero)
// places a solid voxel. Holds the write lock for the store call only, then
// tells the listener of the column (when it lies inside the map) and of every
// column whose enclosed air the removal opened.
void map_set_block(World& world, int32_t x, int32_t y, int32_t z, uint32_t color);

// The 6-connected line of cells from (x1, y1, z1) to (x2, y2, z2), store frame:
// at most MAP_BLOCK_LINE_MAX cells, ending at the map edge. Fills `out` (which
// holds MAP_BLOCK_LINE_MAX cells) when given and returns the cell count.
int map_block_line(int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2, MapCell* out);
