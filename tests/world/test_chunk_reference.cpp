// SPDX-License-Identifier: GPL-3.0-or-later
// The plain mesher against a straightforward one written from the rules alone
// (a solid test per neighbour cell, sunlight and ambient occlusion counted
// voxel by voxel): byte-identical meshes on maps that stress every path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_chunk_fixtures.h"

namespace {

// Solid columns of a whole map, bit z = store z, indexed y * 512 + x.
using Columns = std::vector<uint64_t>;

struct Shape {
    const char* name;
    Columns (*make)();
};

Columns make_columns(bool (*solid)(uint32_t x, uint32_t y, uint32_t z)) {
    Columns c(512u * 512u, 0);
    for(uint32_t y = 0; y < 512; y++)
        for(uint32_t x = 0; x < 512; x++)
            for(uint32_t z = 0; z < 64; z++)
                if(solid(x, y, z))
                    c[y * 512 + x] |= uint64_t{1} << z;
    return c;
}

// Deterministic hash of a cell (for noise and colours).
uint32_t hash(uint32_t x, uint32_t y, uint32_t z) {
    uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ z * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

Columns checker() {
    return make_columns([](uint32_t x, uint32_t y, uint32_t z) { return (x + y + z) % 2 == 0; });
}
Columns noise() {
    return make_columns([](uint32_t x, uint32_t y, uint32_t z) { return hash(x, y, z) % 5 < 2; });
}
Columns flat() {
    return make_columns([](uint32_t, uint32_t, uint32_t z) { return z == 63; });
}
// Hills with overhangs, holes through to the floor and towers up to the sky.
Columns terrain() {
    return make_columns([](uint32_t x, uint32_t y, uint32_t z) {
        const uint32_t ground = 20 + (x * 7 + y * 3) % 37;
        if(x % 41 == 5 && y % 37 == 9)
            return true; // a tower from the sky to the floor
        if(z >= ground)
            return (x / 3 + y / 5 + z) % 11 != 0;              // tunnels
        return (hash(x / 4, y / 4, z / 4) % 13 == 0) && z > 2; // floating blocks
    });
}

uint32_t colour_of(const void*, uint32_t x, uint32_t y, uint32_t z) {
    return hash(x, y, z) & 0xFFFFFF;
}

// The rules, cell by cell, in the store frame: outside the map's depth is air
// above and solid below; x and y wrap.
struct Reference {
    const Columns& cols;
    bool solid(int x, int y, int z) const {
        if(z < 0)
            return false;
        if(z > 63)
            return true;
        return (cols[static_cast<size_t>((y & 511) * 512 + (x & 511))] >> z) & 1u;
    }
    // Render-frame offset of a neighbour, solid or not.
    bool solid_render(int x, int y, int z, int dx, int dy, int dz) const { return solid(x + dx, y + dz, z - dy); }
};

uint32_t pack(uint32_t r, uint32_t g, uint32_t b) {
    return r | g << 8 | b << 16 | 0xFFu << 24;
}

// Face normals (render frame) and brightness in eighths, by tesselator face index.
constexpr int normals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
constexpr uint32_t factors[6] = {6, 6, 4, 8, 7, 5};

Mesh reference_mesh(const Reference& ref, const MapSnapshot& s, int32_t cx, int32_t cy, bool ao) {
    Mesh out;
    out.max_height = 1;
    for(int face = 0; face < 6; face++) {
        for(int32_t i = 0; i < s.count; i++) {
            const uint32_t key = s.entries[i].key;
            const int x = static_cast<int>((key >> 8) & 0xFFF), y = static_cast<int>(key >> 20),
                      z = static_cast<int>(key & 0xFF);
            if(x / 16 != cx || y / 16 != cy)
                continue;
            out.max_height = std::max(out.max_height, 1 + 63 - z);
            const int* n = normals[face];
            if(ref.solid_render(x, y, z, n[0], n[1], n[2]))
                continue;
            uint32_t shade = 127;
            for(int k = 1; k <= 9; k++)
                if(z - k >= 0 && ref.solid(x, y - k, z - k))
                    shade -= static_cast<uint32_t>(20 - 2 * k);
            const uint32_t color = s.entries[i].color;
            const uint32_t r = ((color >> 16) & 0xFF) * shade / 127, g = ((color >> 8) & 0xFF) * shade / 127,
                           b = (color & 0xFF) * shade / 127;
            Quad q;
            const RenderPos p = render_of(x, y, z);
            q.v = unit_face(face, p.x, p.y, p.z);
            const uint32_t k = factors[face];
            for(int v = 0; v < 4; v++) {
                if(!ao) {
                    q.c[static_cast<size_t>(v)] = pack(r * k / 8, g * k / 8, b * k / 8);
                    continue;
                }
                // The two side voxels and the corner voxel beyond the face at this vertex.
                int e1[3] = {0, 0, 0}, e2[3] = {0, 0, 0};
                const int pos[3] = {p.x, p.y, p.z};
                bool first = true;
                for(int a = 0; a < 3; a++) {
                    if(n[a])
                        continue;
                    const int side = q.v[static_cast<size_t>(3 * v + a)] > pos[a] ? 1 : -1;
                    (first ? e1 : e2)[a] = side;
                    first = false;
                }
                const uint32_t s1 = ref.solid_render(x, y, z, n[0] + e1[0], n[1] + e1[1], n[2] + e1[2]);
                const uint32_t s2 = ref.solid_render(x, y, z, n[0] + e2[0], n[1] + e2[1], n[2] + e2[2]);
                const uint32_t c =
                    ref.solid_render(x, y, z, n[0] + e1[0] + e2[0], n[1] + e1[1] + e2[1], n[2] + e1[2] + e2[2]);
                const uint32_t quarters = (s1 && s2) ? 1 : 4 - (s1 + s2 + c);
                q.c[static_cast<size_t>(v)] = pack(r * k * quarters / 32, g * k * quarters / 32, b * k * quarters / 32);
            }
            out.quads.push_back(q);
        }
    }
    return out;
}

TEST(PlainMesherReference, MeshesEqualTheCellByCellRulesOnEveryKindOfMap) {
    const Shape shapes[] = {{"3-D checker", checker}, {"noise", noise}, {"flat", flat}, {"terrain", terrain}};
    // Chunks at both map edges (wrapped neighbours and sunlight), and inside.
    const int chunks[][2] = {{0, 0}, {31, 0}, {0, 31}, {31, 31}, {7, 13}, {16, 1}, {2, 30}};
    for(const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const Columns cols = shape.make();
        Map map;
        ASSERT_EQ(mapstore_create_columns(map, 512, 512, 64, cols, colour_of, nullptr), 1);
        const Reference ref{cols};
        for(const auto& chunk : chunks) {
            SCOPED_TRACE(std::to_string(chunk[0]) + ", " + std::to_string(chunk[1]));
            MapSnapshot s;
            mesher_snapshot(map, s, chunk[0], chunk[1]);
            for(const bool ao : {false, true}) {
                SCOPED_TRACE(ao ? "ambient occlusion" : "plain");
                const Mesh want = reference_mesh(ref, s, chunk[0], chunk[1], ao);
                const Mesh got = mesh_from(s, chunk[0], chunk[1], ao ? Mesher::PlainAo : Mesher::Plain);
                EXPECT_EQ(got.max_height, want.max_height);
                ASSERT_EQ(got.quads.size(), want.quads.size());
                size_t differing = 0;
                for(size_t q = 0; q < want.quads.size(); q++)
                    differing += got.quads[q] == want.quads[q] ? 0 : 1;
                EXPECT_EQ(differing, 0u);
            }
            mapstore_snapshot_free(s);
        }
        mapstore_free(map);
    }
}

} // namespace
