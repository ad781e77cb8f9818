// SPDX-License-Identifier: GPL-3.0-or-later
// Small maps built in code for the chunk tests, and the meshes read back from a
// tesselator as plain quads.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "world/mapstore.h"
#include "world/mesher.h"
#include "world/tesselator.h"

// A 512 x 512 x 64 map with nothing in it (every column the 4 bytes 0, 64, 63, 0).
inline std::vector<uint8_t> air_vxl() {
    std::vector<uint8_t> bytes(512u * 512u * 4u);
    for(size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = 0;
        bytes[i + 1] = 64;
        bytes[i + 2] = 63;
        bytes[i + 3] = 0;
    }
    return bytes;
}

struct TestMap {
    Map map;
    // Empty air map, or the flat map (one floor layer at store z = 63).
    explicit TestMap(bool flat = false) {
        if(flat) {
            mapstore_create(map, 512, 512, 64, nullptr, 0);
        } else {
            const std::vector<uint8_t> bytes = air_vxl();
            mapstore_create(map, 512, 512, 64, bytes.data(), bytes.size());
        }
    }
    ~TestMap() { mapstore_free(map); }
    TestMap(const TestMap&) = delete;
    TestMap& operator=(const TestMap&) = delete;
    // Store frame; colour in store order (red in bits 16-23).
    void set(int32_t x, int32_t y, int32_t z, uint32_t color) { mapstore_set(map, x, y, z, color); }
};

// Store colour with all three channels equal.
constexpr uint32_t grey(uint32_t v) {
    return v << 16 | v << 8 | v;
}

struct Quad {
    std::array<int16_t, 12> v;
    std::array<uint32_t, 4> c;
    bool operator==(const Quad&) const = default;
};

struct Mesh {
    std::vector<Quad> quads;
    int32_t max_height = 0;
};

enum class Mesher { Plain, PlainAo, Greedy };

inline Mesh mesh_from(const MapSnapshot& s, int32_t cx, int32_t cy, Mesher m) {
    Tesselator t;
    tesselator_create(t, VERTEX_INT, 0);
    Mesh out;
    out.max_height =
        m == Mesher::Greedy ? chunk_mesh_greedy(s, cx, cy, t) : chunk_mesh_plain(s, cx, cy, m == Mesher::PlainAo, t);
    for(uint32_t q = 0; q < t.quad_count; q++) {
        Quad quad;
        std::memcpy(quad.v.data(), tesselator_vertices_short(t) + q * 12, 24);
        std::memcpy(quad.c.data(), t.colors + q * 16, 16);
        out.quads.push_back(quad);
    }
    tesselator_free(t);
    return out;
}

// Meshes chunk (cx, cy) from the snapshot a worker takes.
inline Mesh mesh_chunk(const Map& map, int32_t cx, int32_t cy, Mesher m) {
    MapSnapshot s;
    mesher_snapshot(map, s, cx, cy);
    Mesh out = mesh_from(s, cx, cy, m);
    mapstore_snapshot_free(s);
    return out;
}

// The quad of `face` of a unit voxel at render (x, y, z), as the meshers emit it.
inline std::array<int16_t, 12> unit_face(int face, int x, int y, int z) {
    std::array<int16_t, 12> v;
    tesselator_box_face_corners(face, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), 1, 1,
                                1, v.data());
    return v;
}

// Render position of store voxel (x, y, z).
struct RenderPos {
    int x, y, z;
};
constexpr RenderPos render_of(int x, int y, int z) {
    return {x, 63 - z, y};
}

// Vertex colour of the meshers: bytes red, green, blue, 255.
constexpr uint32_t vertex_grey(uint32_t v) {
    return v | v << 8 | v << 16 | 0xFFu << 24;
}

// Red byte of a packed vertex colour.
constexpr uint32_t red_of(uint32_t c) {
    return c & 0xFF;
}
