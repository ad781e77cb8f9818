// SPDX-License-Identifier: GPL-3.0-or-later
// KV6 voxel model format: the in-memory model record, the checked reader and
// the writer (the one encoder of the format), the normal table and the size check.
//
// File axes: x, y across, z downward from the top of the model. In memory a
// voxel's z is turned upward (zsize - 1 - file z) and the z pivot is measured
// from the bottom. Render axes of a model: voxel (x, y, z up) is drawn at
// render (x, z, y), so model y becomes render z.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::array<uint8_t, 4> KV6_MAGIC = {'K', 'v', 'x', 'l'};
// Bytes of the header (magic, three sizes, three pivots, voxel count).
inline constexpr size_t KV6_HEADER_BYTES = 32;
// Bytes of one voxel record in the file.
inline constexpr size_t KV6_RECORD_BYTES = 8;

// Visible-face bits of a voxel (file axes; top is toward file z - 1).
inline constexpr uint8_t KV6_FACE_NEG_X = 1;
inline constexpr uint8_t KV6_FACE_POS_X = 2;
inline constexpr uint8_t KV6_FACE_NEG_Y = 4;
inline constexpr uint8_t KV6_FACE_POS_Y = 8;
inline constexpr uint8_t KV6_FACE_TOP = 16;
inline constexpr uint8_t KV6_FACE_BOTTOM = 32;
inline constexpr uint8_t KV6_FACES_ALL = 0x3F;

struct Kv6Voxel {
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t z = 0; // upward: zsize - 1 - file z
    uint8_t visible_faces = 0;
    // Blue in bits 0-7, green 8-15, red 16-23, the normal index in bits 24-31.
    // Red, green and blue all 0 marks a team-coloured voxel.
    uint32_t color = 0;
};

struct Kv6Model {
    uint16_t size_x = 0;
    uint16_t size_y = 0;
    uint16_t size_z = 0;
    float pivot_x = 0;
    float pivot_y = 0;
    float pivot_z = 0; // from the bottom: zsize - the file's z pivot
    uint8_t colorize = 0; // own voxels take `tint` instead of their colour
    // Sorted by x ascending, then y ascending, then z descending (file order).
    std::vector<Kv6Voxel> voxels;
    uint32_t voxel_count = 0; // voxels drawn; 0 for a rejected model
    float scale = 1;          // world units per voxel
    std::array<float, 3> tint = {1, 1, 1};
};

// Parts of a voxel colour word.
constexpr uint32_t kv6_color_rgb(uint32_t color) {
    return color & 0xFFFFFF;
}
constexpr bool kv6_is_team_colored(uint32_t color) {
    return kv6_color_rgb(color) == 0;
}
constexpr uint8_t kv6_color_normal(uint32_t color) {
    return static_cast<uint8_t>(color >> 24);
}
// Colour word from red, green, blue bytes and a normal index.
constexpr uint32_t kv6_color(uint8_t r, uint8_t g, uint8_t b, uint8_t normal) {
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b | static_cast<uint32_t>(normal) << 24;
}

// The 256 unit normals (tx, ty, tz) in file axes: a golden-angle spiral for
// indices 0..254, (0, 0, 1) for 255.
const std::array<std::array<float, 3>, 256>& kv6_normals();
// A normal index's vector in render axes as signed bytes:
// (trunc(128 tx), trunc(-128 tz), trunc(128 ty)).
std::array<int8_t, 3> kv6_normal_render(uint8_t index);
// The table index whose vector is closest to the direction (tx, ty, tz) in file
// axes (any length; a zero vector gives 255).
uint8_t kv6_nearest_normal(float tx, float ty, float tz);

// Reads a KV6 file's bytes into `model` (no GPU work). Everything is checked:
// the magic, sizes up to 65535, the record, per-x and column tables inside the
// bytes, every z below the depth, columns in ascending file z without repeats,
// and column counts adding up to exactly the voxel count. A bad file logs an
// ERROR naming `name` and leaves an empty model (no voxels, sizes 0) that draws
// nothing. Returns true when the model was read.
bool kv6_decode(Kv6Model& model, std::span<const uint8_t> bytes, float scale, const char* name);

// Reads the file at `path` (file_load: a missing file ends the process) and
// decodes it as above.
bool kv6_load(Kv6Model& model, const char* path, float scale);

// When the largest size times the scale exceeds `limit`: logs ERROR "Model
// dimensions too large" and sets voxel_count to 0 (the header is kept).
void kv6_check_size(Kv6Model& model, float limit);

// Encodes sizes, pivots and voxels as a KV6 file. The voxels are written in
// file order whatever their order in the record; voxels outside the sizes are
// left out. The file's z pivot is size_z - pivot_z.
std::vector<uint8_t> kv6_encode(const Kv6Model& model);
