// SPDX-License-Identifier: GPL-3.0-or-later
// Map generator: terrain heights, terraced cliffs with undercut overhangs,
// caves, materials and colours, and the VXL encoding of the finished grid.
#include "world/mapgen.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "world/mapgen_internal.h"
#include "world/mapstore.h"

namespace mapgen {

namespace {

inline float smooth(float t) {
    return t * t * (3.0f - 2.0f * t);
}
inline float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

} // namespace

float noise2(uint32_t seed, float x, float y) {
    float fx = std::floor(x), fy = std::floor(y);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    float tx = smooth(x - fx), ty = smooth(y - fy);
    float a = unit(hash(seed, ix, iy)), b = unit(hash(seed, ix + 1, iy));
    float c = unit(hash(seed, ix, iy + 1)), d = unit(hash(seed, ix + 1, iy + 1));
    return lerp(lerp(a, b, tx), lerp(c, d, tx), ty);
}

float fbm2(uint32_t seed, float x, float y, int octaves) {
    float sum = 0, amp = 1, norm = 0;
    for(int i = 0; i < octaves; i++) {
        sum += noise2(seed + static_cast<uint32_t>(i) * 7919u, x, y) * amp;
        norm += amp;
        amp *= 0.5f;
        x *= 2.03f;
        y *= 2.03f;
    }
    return sum / norm;
}

float noise3(uint32_t seed, float x, float y, float z) {
    float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy), iz = static_cast<int>(fz);
    float tx = smooth(x - fx), ty = smooth(y - fy), tz = smooth(z - fz);
    float v[2];
    for(int k = 0; k < 2; k++) {
        float a = unit(hash(seed, ix, iy, iz + k)), b = unit(hash(seed, ix + 1, iy, iz + k));
        float c = unit(hash(seed, ix, iy + 1, iz + k)), d = unit(hash(seed, ix + 1, iy + 1, iz + k));
        v[k] = lerp(lerp(a, b, tx), lerp(c, d, tx), ty);
    }
    return lerp(v[0], v[1], tz);
}

namespace {

constexpr int MAX_TERRAIN = 50; // highest terrain surface (game height)

// Terrain surface height of a column: broad rolling land and valleys, hills on
// top, and terraces (steps of 6 to 7 blocks) where the cliff field is high.
int terrain_height(uint32_t seed, int x, int y) {
    float fx = static_cast<float>(x), fy = static_cast<float>(y);
    float land = fbm2(seed + 11, fx / 170.0f, fy / 170.0f, 5);
    float hills = fbm2(seed + 23, fx / 48.0f, fy / 48.0f, 3);
    float mountains = fbm2(seed + 29, fx / 90.0f, fy / 90.0f, 4);
    // Fractal sums cluster around 0.5: stretch them to use the whole range.
    float t = std::clamp((land - 0.5f) * 2.8f + 0.5f, 0.0f, 1.0f);
    float ridge = std::clamp((mountains - 0.55f) * 4.0f, 0.0f, 1.0f);
    float h = 1.0f + std::pow(t, 1.4f) * 30.0f + (hills - 0.5f) * 14.0f * t + ridge * ridge * 22.0f * t;
    if(t < 0.12f)
        h = std::min(h, 0.0f + (t / 0.12f) * 2.0f); // lakes and sea
    float cliffs = fbm2(seed + 37, fx / 120.0f, fy / 120.0f, 2);
    if(cliffs > 0.5f && h > 5.0f) {
        float step = 6.0f;
        float terraced = std::floor(h / step) * step + std::fmod(h, step) * 0.1f;
        float blend = std::min((cliffs - 0.5f) * 14.0f, 1.0f);
        h = lerp(h, terraced, blend);
    }
    return std::clamp(static_cast<int>(std::lround(h)), 0, MAX_TERRAIN);
}

void fill_terrain(Grid& g) {
    for(int y = 0; y < L; y++)
        for(int x = 0; x < W; x++)
            g.height[column(x, y)] = static_cast<int8_t>(terrain_height(g.seed, x, y));
    for(int y = 0; y < L; y++) {
        for(int x = 0; x < W; x++) {
            int h = g.height[column(x, y)];
            int lowest = h;
            for(auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                int nx = (x + dx + W) % W, ny = (y + dy + L) % L;
                lowest = std::min<int>(lowest, g.height[column(nx, ny)]);
            }
            bool steep = h - lowest >= 3;
            put(g, x, y, 0, h == 0 ? WATER : ROCK);
            for(int gy = 1; gy <= h; gy++) {
                Material m = ROCK;
                if(gy == h)
                    m = h <= 2 ? SAND : (h >= 38 ? SNOW : (steep ? ROCK : GRASS));
                else if(gy >= h - 2 && !steep)
                    m = h <= 2 ? SAND : DIRT;
                put(g, x, y, gy, m);
            }
        }
    }
}

// Undercuts cliff faces: a notch of one or two blocks just above the foot of a
// drop of five or more, so the cliff top hangs over it.
void carve_overhangs(Grid& g) {
    for(int y = 1; y < L - 1; y++) {
        for(int x = 1; x < W - 1; x++) {
            int h = g.height[column(x, y)];
            int foot = h;
            for(auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                foot = std::min<int>(foot, g.height[column(x + dx, y + dy)]);
            if(h - foot < 5 || foot < 1)
                continue;
            if(noise2(g.seed + 41, static_cast<float>(x) / 9.0f, static_cast<float>(y) / 9.0f) < 0.5f)
                continue;
            int top = foot + (hash(g.seed, x, y, 43) & 1 ? 2 : 3);
            for(int gy = foot + 1; gy <= top && gy < h - 1; gy++)
                put(g, x, y, gy, AIR);
        }
    }
}

// Winding caves where two smooth 3D fields are both near their middle value,
// kept two blocks below the surface and above the two bottom layers.
void carve_caves(Grid& g) {
    constexpr int SX = 4, SZ = 2; // lattice spacing of the sampled fields
    constexpr int NX = W / SX + 1, NY = L / SX + 1, NZ = D / SZ + 1;
    std::vector<float> a(static_cast<size_t>(NX) * NY * NZ), b(a.size());
    auto at = [&](int i, int j, int k) { return (static_cast<size_t>(j) * NX + i) * NZ + k; };
    for(int j = 0; j < NY; j++)
        for(int i = 0; i < NX; i++)
            for(int k = 0; k < NZ; k++) {
                float fx = static_cast<float>(i * SX), fy = static_cast<float>(j * SX), fz = static_cast<float>(k * SZ);
                a[at(i, j, k)] = noise3(g.seed + 51, fx / 28.0f, fy / 28.0f, fz / 9.0f);
                b[at(i, j, k)] = noise3(g.seed + 53, fx / 22.0f, fy / 22.0f, fz / 7.0f);
            }
    auto sample = [&](const std::vector<float>& f, int x, int y, int gy) {
        int i = x / SX, j = y / SX, k = gy / SZ;
        float tx = static_cast<float>(x % SX) / SX, ty = static_cast<float>(y % SX) / SX;
        float tz = static_cast<float>(gy % SZ) / SZ;
        float c0 = lerp(lerp(f[at(i, j, k)], f[at(i + 1, j, k)], tx),
                        lerp(f[at(i, j + 1, k)], f[at(i + 1, j + 1, k)], tx), ty);
        float c1 = lerp(lerp(f[at(i, j, k + 1)], f[at(i + 1, j, k + 1)], tx),
                        lerp(f[at(i, j + 1, k + 1)], f[at(i + 1, j + 1, k + 1)], tx), ty);
        return lerp(c0, c1, tz);
    };
    for(int y = 0; y < L; y++) {
        for(int x = 0; x < W; x++) {
            int h = g.height[column(x, y)];
            for(int gy = 2; gy <= h - 3; gy++) {
                if(std::fabs(sample(a, x, y, gy) - 0.5f) < 0.05f && std::fabs(sample(b, x, y, gy) - 0.5f) < 0.09f)
                    put(g, x, y, gy, AIR);
            }
        }
    }
}

struct Rgb {
    int r, g, b;
};

// Base colours by material.
constexpr Rgb PALETTE[] = {
    {0, 0, 0},       // air
    {38, 92, 150},   // water
    {206, 188, 132}, // sand
    {88, 142, 56},   // grass
    {120, 86, 54},   // dirt
    {118, 116, 112}, // rock
    {236, 240, 244}, // snow
    {96, 96, 100},   // stone
    {150, 112, 68},  // plank
    {160, 72, 56},   // brick
    {112, 78, 48},   // timber
    {214, 204, 178}, // plaster
    {128, 48, 40},   // roof
    {70, 54, 40},    // rail
};

// Store colour (red in bits 16-23) of a voxel: its material's colour shaded by
// height and varied per voxel, so surfaces read as texture from a distance.
uint32_t voxel_color(const Grid& g, int x, int y, int gy, Material m) {
    Rgb c = PALETTE[m];
    uint32_t h = hash(g.seed, x, y, gy);
    int jitter = static_cast<int>(h % 13) - 6;
    switch(m) {
    case GRASS: {
        float patch = noise2(g.seed + 61, static_cast<float>(x) / 14.0f, static_cast<float>(y) / 14.0f);
        c.r += static_cast<int>((patch - 0.5f) * 40) + gy;
        c.g += static_cast<int>((patch - 0.5f) * 30) + gy * 2;
        break;
    }
    case ROCK:
        c.r += (gy % 5) * 4 - 8;
        c.g += (gy % 5) * 4 - 8;
        c.b += (gy % 5) * 3 - 6;
        break;
    case WATER: {
        float wave = noise2(g.seed + 67, static_cast<float>(x) / 6.0f, static_cast<float>(y) / 6.0f);
        c.g += static_cast<int>(wave * 16);
        c.b += static_cast<int>(wave * 24);
        jitter /= 3;
        break;
    }
    case DIRT: c.r -= (gy % 3) * 4; break;
    default: break;
    }
    auto clamp8 = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    return clamp8(c.r + jitter) << 16 | clamp8(c.g + jitter) << 8 | clamp8(c.b + jitter);
}

// Colour of an exposed solid store voxel of the grid (fourth byte 0x7F, as
// the VXL files of the game carry it).
uint32_t grid_color(const void* user, uint32_t x, uint32_t y, uint32_t z) {
    const Grid& g = *static_cast<const Grid*>(user);
    const int xi = static_cast<int>(x), yi = static_cast<int>(y);
    Material m = static_cast<Material>(g.material[static_cast<size_t>(column(xi, yi)) * D + z]);
    return voxel_color(g, xi, yi, D - 1 - static_cast<int>(z), m) | 0x7F000000u;
}

Grid generate_grid(uint32_t seed) {
    Grid g;
    g.seed = seed;
    g.solid.assign(static_cast<size_t>(W) * L, 0);
    g.material.assign(static_cast<size_t>(W) * L * D, AIR);
    g.height.assign(static_cast<size_t>(W) * L, 0);
    fill_terrain(g);
    carve_overhangs(g);
    carve_caves(g);
    Rng rng{hash(seed, 71, 73, 79)};
    place_buildings(g, rng);
    place_bridges(g, rng);
    return g;
}

} // namespace

} // namespace mapgen

int mapgen_generate(Map& map, uint32_t seed) {
    const mapgen::Grid g = mapgen::generate_grid(seed);
    mapstore_free(map);
    return mapstore_create_columns(map, mapgen::W, mapgen::L, mapgen::D, g.solid, mapgen::grid_color, &g);
}

std::vector<uint8_t> mapgen_generate_vxl(uint32_t seed) {
    Map map;
    if(!mapgen_generate(map, seed))
        return {};
    return mapstore_encode(map);
}
