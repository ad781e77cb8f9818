// SPDX-License-Identifier: GPL-3.0-or-later
// Map generator internals: the voxel grid being built (solid masks and
// materials per column), the materials and the seeded noise.
#pragma once

#include <cstdint>
#include <vector>

#include "base/constants.h"

namespace mapgen {

inline constexpr int W = MAP_WIDTH;  // store x
inline constexpr int L = MAP_LENGTH; // store y
inline constexpr int D = MAP_DEPTH;  // voxels per column; game height store_z_to_game_y(store z)

enum Material : uint8_t {
    AIR = 0,
    WATER,
    SAND,
    GRASS,
    DIRT,
    ROCK,
    SNOW,
    STONE,   // foundations, pillars
    PLANK,   // floors and bridge decks
    BRICK,   // walls
    TIMBER,  // walls
    PLASTER, // walls
    ROOF,    // roofs
    RAIL,    // bridge railings
};

// A rectangle of columns taken by a structure (inclusive, margin included).
struct Rect {
    int x0, y0, x1, y1;
};

struct Grid {
    uint32_t seed = 0;
    std::vector<Rect> used;        // areas taken by structures
    std::vector<uint64_t> solid;   // per column (y * W + x): bit z = store voxel z
    std::vector<uint8_t> material; // per voxel: (y * W + x) * D + z
    std::vector<int8_t> height;    // terrain surface game height per column (-1: none)
};

inline int column(int x, int y) {
    return y * W + x;
}

// Places (or clears, with AIR) the voxel at store column (x, y), game height gy.
inline void put(Grid& g, int x, int y, int gy, Material m) {
    if(x < 0 || x >= W || y < 0 || y >= L || gy < 0 || gy >= D)
        return;
    int z = D - 1 - gy;
    int c = column(x, y);
    g.material[static_cast<size_t>(c) * D + z] = m;
    if(m == AIR)
        g.solid[c] &= ~(1ull << z);
    else
        g.solid[c] |= 1ull << z;
}

inline bool solid(const Grid& g, int x, int y, int gy) {
    if(gy < 0)
        return true;
    if(gy >= D || x < 0 || x >= W || y < 0 || y >= L)
        return false;
    return (g.solid[column(x, y)] >> (D - 1 - gy)) & 1;
}

// Seeded integer hash of up to three coordinates.
inline uint32_t hash(uint32_t seed, int32_t a, int32_t b = 0, int32_t c = 0) {
    uint32_t h = seed * 0x9E3779B9u ^ static_cast<uint32_t>(a) * 0x85EBCA6Bu ^ static_cast<uint32_t>(b) * 0xC2B2AE35u ^
                 static_cast<uint32_t>(c) * 0x27D4EB2Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Uniform in [0, 1).
inline float unit(uint32_t h) {
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

// Smooth value noise in [0, 1) over a unit lattice, and its fractal sum.
float noise2(uint32_t seed, float x, float y);
float fbm2(uint32_t seed, float x, float y, int octaves);
float noise3(uint32_t seed, float x, float y, float z);

// A small deterministic random stream for placing structures.
struct Rng {
    uint32_t state;
    uint32_t next() {
        state = hash(state, 0x5BD1E995, 1, 2);
        return state;
    }
    int range(int lo, int hi) { // inclusive
        return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1));
    }
};

void place_buildings(Grid& g, Rng& rng);
void place_bridges(Grid& g, Rng& rng);

} // namespace mapgen
