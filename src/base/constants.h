// SPDX-License-Identifier: GPL-3.0-or-later
// Game constants: the one home of the map's dimensions, the conversions
// between the game, store and wire frames and colour byte orders, and the
// block and ammunition rules client and server share.
//
// Frames:
//   game:  x 0..511 east, y 0..63 up, z 0..511 south (the simulation, render).
//   store: x 0..511, y 0..511, z 0..63 down (the map store, VXL files).
//   wire:  block cells are store cells; points (players, grenades) are
//          store-frame floats.
//   (x, y, z) game = (x, 63 - z, y) store.
// Colours: game 0x00BBGGRR (red lowest byte), store 0x00RRGGBB (blue lowest).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int32_t MAP_WIDTH = 512;  // game x, store x
inline constexpr int32_t MAP_LENGTH = 512; // game z, store y
inline constexpr int32_t MAP_DEPTH = 64;   // game y, store z

// The longest VXL file of a 512 x 512 x 64 map any writer needs: every span
// carries at least one colour, so a column holds at most 64 colour dwords and
// 64 span headers. Map files and transfers longer than this are refused
// unread (128 MiB).
inline constexpr size_t MAP_FILE_MAX_BYTES = size_t(MAP_WIDTH) * MAP_LENGTH * (MAP_DEPTH + MAP_DEPTH) * 4;

// One map cell; which frame it is in is said where it is used.
struct MapCell {
    int32_t x;
    int32_t y;
    int32_t z;
};

// Game height <-> store depth of the same voxel layer (the map is 64 deep):
// whole cells as integers, points (wire and store floats) as floats. Every
// change between the upward and the downward axis goes through these.
constexpr int32_t game_y_to_store_z(int32_t y) {
    return MAP_DEPTH - 1 - y;
}
constexpr int32_t store_z_to_game_y(int32_t z) {
    return MAP_DEPTH - 1 - z;
}
constexpr float game_y_to_store_z(float y) {
    return static_cast<float>(MAP_DEPTH - 1) - y;
}
constexpr float store_z_to_game_y(float z) {
    return static_cast<float>(MAP_DEPTH - 1) - z;
}

// Whole cells: game (x, y, z) <-> store (x, z, 63 - y). Wire block cells are
// store cells, so these also convert wire <-> game.
constexpr MapCell cell_game_to_store(MapCell g) {
    return {g.x, g.z, game_y_to_store_z(g.y)};
}
constexpr MapCell cell_store_to_game(MapCell s) {
    return {s.x, store_z_to_game_y(s.z), s.y};
}

// Wire points: wire (x, y, z) -> game (x, 63 - z, y), and back.
constexpr std::array<float, 3> point_wire_to_game(float x, float y, float z) {
    return {x, store_z_to_game_y(z), y};
}
constexpr std::array<float, 3> point_game_to_wire(float x, float y, float z) {
    return {x, z, game_y_to_store_z(y)};
}

// Swaps the lowest and third byte of the low 24 bits: game <-> store colour
// order (the same swap converts both ways).
constexpr uint32_t color_game_to_store(uint32_t c) {
    return (c & 0xFF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
}
constexpr uint32_t color_store_to_game(uint32_t c) {
    return color_game_to_store(c);
}

// --- block rules ---

// Blocks in hand after a spawn or restock, and the most a player carries.
inline constexpr int BLOCKS_FULL = 50;

// The bottom layer (store z 63, game height 0) is never built on or destroyed.
inline constexpr int32_t BLOCK_BOTTOM_STORE_Z = MAP_DEPTH - 1;

// A store cell a player may build or destroy: inside the map, above the bottom layer.
constexpr bool block_editable(int32_t x, int32_t y, int32_t z) {
    return x >= 0 && x < MAP_WIDTH && y >= 0 && y < MAP_LENGTH && z >= 0 && z < BLOCK_BOTTOM_STORE_Z;
}

// The three-block destroy removes store cells z - 1, z and z + 1 of the
// aimed column; the two layers above the floor (store z 62 and 63) stay.
constexpr bool block_three_destroy_reaches(int32_t store_z) {
    return store_z >= 0 && store_z < BLOCK_BOTTOM_STORE_Z - 1;
}

// --- ammunition and restock rules ---

inline constexpr int WEAPON_COUNT = 3; // rifle, SMG, shotgun

struct WeaponAmmo {
    uint8_t clip;    // rounds in a full clip
    uint8_t reserve; // rounds in a full reserve
};
inline constexpr std::array<WeaponAmmo, WEAPON_COUNT> WEAPON_AMMO = {{{10, 50}, {30, 120}, {6, 48}}};

// Full clip / reserve of a weapon; 0 for an unknown weapon.
constexpr uint8_t weapon_full_clip(uint8_t weapon) {
    return weapon < WEAPON_COUNT ? WEAPON_AMMO[weapon].clip : 0;
}
constexpr uint8_t weapon_full_reserve(uint8_t weapon) {
    return weapon < WEAPON_COUNT ? WEAPON_AMMO[weapon].reserve : 0;
}

inline constexpr int HEALTH_FULL = 100; // health after a spawn or restock
inline constexpr int GRENADES_FULL = 3; // grenades after a spawn or restock
