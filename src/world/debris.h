// SPDX-License-Identifier: GPL-3.0-or-later
// Debris: one falling structure that the collapse check cut off from the ground,
// as the collapse worker hands it to the main thread (game frame, y up). Plain
// state: the falling simulation reads and moves it; the GL mesh made from
// `faces` belongs to the render side.
#pragma once

#include <cstdint>

#include "base/hashtable.h"
#include "world/tesselator.h"

// Voxel cells of a structure: key x << 8 | z << 20 | y (game frame: x in bits
// 8..19, y in bits 0..7, z from bit 20), value the colour in game order (0x00BBGGRR).
using DebrisVoxels = HashTable<uint32_t, uint32_t>;

inline constexpr uint32_t debris_key(int32_t x, int32_t y, int32_t z) {
    return static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(z) << 20 | static_cast<uint32_t>(y);
}
inline constexpr int32_t debris_key_x(uint32_t key) {
    return static_cast<int32_t>((key >> 8) & 0xFFF);
}
inline constexpr int32_t debris_key_y(uint32_t key) {
    return static_cast<int32_t>(key & 0xFF);
}
inline constexpr int32_t debris_key_z(uint32_t key) {
    return static_cast<int32_t>(key >> 20);
}

// Plain data so that it travels through a Channel and lives in a LockedList by
// byte copy. It owns its voxel table (`voxels`, heap-allocated) and the
// prepared face arrays.
struct Debris {
    DebrisVoxels* voxels = nullptr; // the structure's cells and colours
    float velocity[3] = {0, 0, 0};  // blocks per 1/32 s; initially 0
    float position[3] = {0, 0, 0};  // where the pivot is now; initially the pivot
    float pivot[3] = {0, 0, 0};     // mean of the voxel cells plus 0.5 on each axis
    float rotation[3] = {0, 0, 0};  // degrees about x and about y; the third stays 0
    uint32_t voxel_count = 0;       // voxels in the structure
    uint32_t spin = 0;              // bit 0: sense of rotation about x, bit 1: about y
    Tesselator faces;               // VERTEX_FLOAT, no normals: outer faces around the pivot
};
