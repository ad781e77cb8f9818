// Map operations in game coordinates: voxel queries and edits on the one map
// under `map_lock`, chunk marking after every edit, block lines, map loading.
//
// Game (and render) frame: x 0..511, y up 0..63, z 0..511. Game voxel (x, y, z)
// is store voxel (x, z, 63 - y). Game colours are 0x00BBGGRR (red lowest);
// store colours have blue lowest: conversion swaps the lowest and third byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

// Creates the flat 512 x 512 x 64 map under the write lock (start-up).
void map_init();

// Replaces the map with a VXL file of 512 x 512 x 64 under the write lock
// (`mapstore_free` then `mapstore_create`). Returns the store's result (1 or 0;
// empty data gives 0 and an all-solid map). The caller then asks for every
// chunk to be remeshed (`chunk_rebuild_all`).
int map_load(std::span<const uint8_t> vxl);
// The same with pointer and length; bytes == nullptr gives the flat map.
int map_load(const uint8_t* bytes, size_t length);

// Colour in game order under the read lock: 0 for air or outside the map; the
// default colour (red 0x67, green 0x40, blue 0x28) for a solid voxel without one.
uint32_t map_color_at(int32_t x, int32_t y, int32_t z);

// Solid test under the read lock, with the store's rules (x and z wrap, above
// the map is air, below it solid).
bool map_solid_at(int32_t x, int32_t y, int32_t z);

// BLOCK_REMOVE removes the voxel, any other colour (game order, top byte zero)
// places a solid voxel. Holds the write lock for the store call only, then marks
// the chunks that show the column (`chunk_block_changed`).
void map_set_block(int32_t x, int32_t y, int32_t z, uint32_t color);

// The 6-connected line of cells from (x1, y1, z1) to (x2, y2, z2), store frame:
// at most MAP_BLOCK_LINE_MAX cells, ending at the map edge. Fills `out` (which
// holds MAP_BLOCK_LINE_MAX cells) when given and returns the cell count.
int map_block_line(int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2, MapCell* out);
