// SPDX-License-Identifier: GPL-3.0-or-later
// Chunk meshers: plain faces with sunlight and ambient occlusion, greedy
// rectangles, and the minimap tile, all read from a map snapshot.
#include "world/mesher.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

#include "base/constants.h"
#include "world/openair.h"
#include "world/tesselator.h"

// Vertex words and colours are written as native integers whose byte order
// must be the little-endian layout GL reads.
static_assert(std::endian::native == std::endian::little);

namespace {

static_assert(MAP_WIDTH == MAP_LENGTH, "the meshers wrap both axes with one mask");
constexpr uint32_t MAP_SIZE = static_cast<uint32_t>(MAP_WIDTH);
constexpr uint32_t COLUMN_DEPTH = static_cast<uint32_t>(MAP_DEPTH);
constexpr uint64_t BOTTOM_BIT = uint64_t{1} << 63; // store z = 63

// The solid bits of the columns a chunk's mesher reads: columns[ly][lx] is map
// column (16cx - 1 + lx, 16cy - 9 + ly) (wrapped), bit z = store z.
struct ChunkColumns {
    std::array<std::array<uint64_t, MESHER_COLUMNS_X>, MESHER_COLUMNS_Y> columns;
    // Solid bits plus the enclosed air of the snapshot: what hides a face.
    std::array<std::array<uint64_t, MESHER_COLUMNS_X>, MESHER_COLUMNS_Y> covers;
    int32_t x0 = 0; // first map x of the chunk
    int32_t y0 = 0; // first map y of the chunk
};

// Local indices of a chunk's own column (x, y), given in map coordinates.
constexpr int local_x(const ChunkColumns& c, uint32_t x) {
    return static_cast<int>(x) - c.x0 + MESHER_MARGIN_X;
}
constexpr int local_y(const ChunkColumns& c, uint32_t y) {
    return static_cast<int>(y) - c.y0 + MESHER_MARGIN_Y_BEFORE;
}

// One map column of a snapshot (full or region form) as a 64-bit mask, and
// its enclosed air.
uint64_t snapshot_column(const MapSnapshot& s, uint32_t x, uint32_t y, uint64_t& hidden) {
    hidden = 0;
    uint32_t lx = (x - s.origin_x) & (MAP_SIZE - 1);
    uint32_t ly = (y - s.origin_y) & (MAP_SIZE - 1);
    if(lx >= s.columns_x || ly >= s.columns_y)
        return 0;
    size_t column = static_cast<size_t>(ly) * s.columns_x + lx;
    size_t word = 2 * column;
    if(word + 1 >= s.geometry.size())
        return 0;
    if(column < s.hidden.size())
        hidden = s.hidden[column];
    return static_cast<uint64_t>(s.geometry[word]) | static_cast<uint64_t>(s.geometry[word + 1]) << 32;
}

void load_columns(const MapSnapshot& s, int32_t cx, int32_t cy, ChunkColumns& c) {
    c.x0 = cx * 16;
    c.y0 = cy * 16;
    const uint32_t first_x = static_cast<uint32_t>(c.x0 - MESHER_MARGIN_X) & (MAP_SIZE - 1);
    const uint32_t first_y = static_cast<uint32_t>(c.y0 - MESHER_MARGIN_Y_BEFORE) & (MAP_SIZE - 1);
    // mesher_snapshot's own region: its columns are the chunk's, row by row.
    if(s.origin_x == first_x && s.origin_y == first_y && s.columns_x == MESHER_COLUMNS_X &&
       s.columns_y == MESHER_COLUMNS_Y && s.geometry.size() >= 2 * MESHER_COLUMNS_X * MESHER_COLUMNS_Y) {
        const bool hidden = s.hidden.size() >= MESHER_COLUMNS_X * MESHER_COLUMNS_Y;
        for(uint32_t ly = 0; ly < MESHER_COLUMNS_Y; ly++)
            for(uint32_t lx = 0; lx < MESHER_COLUMNS_X; lx++) {
                const size_t column = static_cast<size_t>(ly) * MESHER_COLUMNS_X + lx;
                const uint64_t solid = static_cast<uint64_t>(s.geometry[2 * column]) |
                                       static_cast<uint64_t>(s.geometry[2 * column + 1]) << 32;
                c.columns[ly][lx] = solid;
                c.covers[ly][lx] = solid | (hidden ? s.hidden[column] : 0);
            }
        return;
    }
    for(uint32_t ly = 0; ly < MESHER_COLUMNS_Y; ly++) {
        uint32_t y = static_cast<uint32_t>(c.y0 - MESHER_MARGIN_Y_BEFORE + static_cast<int>(ly)) & (MAP_SIZE - 1);
        for(uint32_t lx = 0; lx < MESHER_COLUMNS_X; lx++) {
            uint32_t x = static_cast<uint32_t>(c.x0 - MESHER_MARGIN_X + static_cast<int>(lx)) & (MAP_SIZE - 1);
            uint64_t hidden;
            c.columns[ly][lx] = snapshot_column(s, x, y, hidden);
            c.covers[ly][lx] = c.columns[ly][lx] | hidden;
        }
    }
}

// Faces in mask order (ColumnFaces, the ambient-occlusion tables): -z, +z, -x,
// +x, top, bottom (render directions). Output groups follow the tesselator's
// face index instead (face_of_group).
struct FaceInfo {
    int index;       // tesselator face index
    int dx, dy, dz;  // render-frame normal
    uint32_t factor; // brightness in eighths
};
constexpr std::array<FaceInfo, 6> faces = {{
    {4, 0, 0, -1, 7}, // -z: 0.875
    {5, 0, 0, 1, 5},  // +z: 0.625
    {0, -1, 0, 0, 6}, // -x: 0.75
    {1, 1, 0, 0, 6},  // +x: 0.75
    {3, 0, 1, 0, 8},  // top: 1.0
    {2, 0, -1, 0, 4}, // bottom: 0.5
}};

// Corner of face `index` (tesselator layout), 0 = near side, 1 = far side per axis.
constexpr uint8_t face_corner_table[6][4][3] = {
    {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
    {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
    {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
};

// Render-frame offsets of the side voxels s1, s2 and the corner c of each
// vertex of each face (in mask order), relative to the meshed voxel.
struct AoOffsets {
    int8_t d[3][3]; // s1, s2, c: dx, dy, dz
};
constexpr std::array<std::array<AoOffsets, 4>, 6> make_ao_table() {
    std::array<std::array<AoOffsets, 4>, 6> table{};
    for(int f = 0; f < 6; f++) {
        const int n[3] = {faces[f].dx, faces[f].dy, faces[f].dz};
        const int axis = n[0] ? 0 : (n[1] ? 1 : 2);
        const int t1 = (axis + 1) % 3, t2 = (axis + 2) % 3;
        for(int v = 0; v < 4; v++) {
            const uint8_t* corner = face_corner_table[faces[f].index][v];
            int e1[3] = {0, 0, 0}, e2[3] = {0, 0, 0};
            e1[t1] = corner[t1] ? 1 : -1;
            e2[t2] = corner[t2] ? 1 : -1;
            for(int a = 0; a < 3; a++) {
                table[f][v].d[0][a] = static_cast<int8_t>(n[a] + e1[a]);
                table[f][v].d[1][a] = static_cast<int8_t>(n[a] + e2[a]);
                table[f][v].d[2][a] = static_cast<int8_t>(n[a] + e1[a] + e2[a]);
            }
        }
    }
    return table;
}
constexpr auto ao_table = make_ao_table();

// Bit of a render-frame offset (each of dx, dy, dz in -1..1) in a voxel's
// 3 x 3 x 3 neighbourhood mask (see neighbourhood()).
constexpr int neighbour_bit(int dx, int dy, int dz) {
    return ((dz + 1) * 3 + (dx + 1)) * 3 + (1 - dy);
}

// The ambient-occlusion table as neighbourhood bits: s1, s2, c per vertex.
struct AoBits {
    uint8_t s1, s2, c;
};
constexpr std::array<std::array<AoBits, 4>, 6> make_ao_bits() {
    std::array<std::array<AoBits, 4>, 6> out{};
    for(int f = 0; f < 6; f++)
        for(int v = 0; v < 4; v++) {
            const auto& d = ao_table[f][v].d;
            out[f][v] = {static_cast<uint8_t>(neighbour_bit(d[0][0], d[0][1], d[0][2])),
                         static_cast<uint8_t>(neighbour_bit(d[1][0], d[1][1], d[1][2])),
                         static_cast<uint8_t>(neighbour_bit(d[2][0], d[2][1], d[2][2]))};
        }
    return out;
}
constexpr auto ao_bits = make_ao_bits();

// Per face (mask order), the neighbourhood bits its ambient occlusion reads.
constexpr std::array<uint32_t, 6> make_ao_ring() {
    std::array<uint32_t, 6> out{};
    for(int f = 0; f < 6; f++)
        for(int v = 0; v < 4; v++)
            out[f] |= 1u << ao_bits[f][v].s1 | 1u << ao_bits[f][v].s2 | 1u << ao_bits[f][v].c;
    return out;
}
constexpr auto ao_ring = make_ao_ring();

// Solid bits of the 3 x 3 x 3 voxels around local column (lx, ly), store z,
// indexed by neighbour_bit: above the map is air, below it solid. Each column
// shifted up by one puts voxels z - 1, z and z + 1 at bits z .. z + 2 (z = 0
// reads the open sky as air); the two lowest voxels, whose z + 1 falls out of
// the shifted word, take their own path (for z = 63, z + 1 is the closed floor).
inline uint32_t neighbourhood(const ChunkColumns& c, int lx, int ly, int z) {
    if(z >= static_cast<int>(COLUMN_DEPTH) - 2) {
        const uint64_t floor = z == static_cast<int>(COLUMN_DEPTH) - 1 ? 4u : 0u;
        uint32_t n = 0;
        for(int dz = -1; dz <= 1; dz++)
            for(int dx = -1; dx <= 1; dx++) {
                const uint64_t three = ((c.columns[ly + dz][lx + dx] >> (z - 1)) & 7u) | floor;
                n |= static_cast<uint32_t>(three) << (((dz + 1) * 3 + (dx + 1)) * 3);
            }
        return n;
    }
    const auto three = [z](uint64_t col) { return static_cast<uint32_t>((col << 1) >> z) & 7u; };
    const auto& before = c.columns[ly - 1];
    const auto& here = c.columns[ly];
    const auto& after = c.columns[ly + 1];
    return three(before[lx - 1]) | three(before[lx]) << 3 | three(before[lx + 1]) << 6 | three(here[lx - 1]) << 9 |
           three(here[lx]) << 12 | three(here[lx + 1]) << 15 | three(after[lx - 1]) << 18 | three(after[lx]) << 21 |
           three(after[lx + 1]) << 24;
}

constexpr uint32_t pack(uint32_t r, uint32_t g, uint32_t b) {
    return r | g << 8 | b << 16 | 0xFFu << 24;
}

// Appends one quad, growing the batch as tesselator_check_space does.
inline void emit(Tesselator& t, const int16_t coords[12], uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    if(t.quad_count >= t.quad_space)
        tesselator_check_space(t);
    std::memcpy(tesselator_vertices_short(t) + t.quad_count * 12, coords, 24);
    const uint32_t colors[4] = {c0, c1, c2, c3};
    std::memcpy(t.colors + t.quad_count * 16, colors, 16);
    t.quad_count++;
}

// Sunlight shade of the voxel at local (lx, ly), store z: 127 less 20 - 2k for
// every solid voxel k steps up and towards store -y (k = 1..9, within the map).
// The nine voxels are gathered into a 9-bit index (bit k - 1: step k solid)
// and the shade read from a table, with no branch per step.
constexpr std::array<uint8_t, 512> make_sunlight_table() {
    std::array<uint8_t, 512> out{};
    for(uint32_t steps = 0; steps < 512; steps++) {
        uint32_t shade = 127;
        for(uint32_t k = 1; k <= 9; k++)
            if((steps >> (k - 1)) & 1u)
                shade -= 20 - 2 * k;
        out[steps] = static_cast<uint8_t>(shade);
    }
    return out;
}
constexpr auto sunlight_table = make_sunlight_table();

inline uint32_t sunlight(const ChunkColumns& c, int lx, int ly, int z) {
    const uint64_t* column = &c.columns[ly][lx];
    uint32_t steps = 0;
#pragma GCC unroll 9
    for(int k = 1; k <= 9; k++) {
        const uint64_t source = column[-k * static_cast<int>(MESHER_COLUMNS_X)];
        // Shifted up by k, the source's voxel z - k sits at bit z; steps
        // above the map (k > z) read the zeros shifted in, air.
        steps |= static_cast<uint32_t>(((source << k) >> z) & 1u) << (k - 1);
    }
    return sunlight_table[steps];
}

// Face visibility masks of a column: bit z set when voxel z shows that face.
struct ColumnFaces {
    uint64_t mask[6]; // in mask order
};
inline ColumnFaces column_faces(const ChunkColumns& c, int lx, int ly) {
    const uint64_t col = c.columns[ly][lx];
    const uint64_t own = c.covers[ly][lx];
    ColumnFaces f;
    f.mask[0] = col & ~c.covers[ly - 1][lx];
    f.mask[1] = col & ~c.covers[ly + 1][lx];
    f.mask[2] = col & ~c.covers[ly][lx - 1];
    f.mask[3] = col & ~c.covers[ly][lx + 1];
    f.mask[4] = col & ~(own << 1);                // air above; z = 0 has open sky
    f.mask[5] = col & ~((own >> 1) | BOTTOM_BIT); // air below; the floor is closed
    return f;
}

// Corner offsets of the unit faces in mask order (the tesselator's box-face
// layout for a 1 x 1 x 1 box), as x, y, z per corner.
constexpr std::array<std::array<int16_t, 12>, 6> make_unit_corners() {
    std::array<std::array<int16_t, 12>, 6> out{};
    for(int f = 0; f < 6; f++)
        for(int v = 0; v < 4; v++)
            for(int a = 0; a < 3; a++)
                out[f][3 * v + a] = face_corner_table[faces[f].index][v][a];
    return out;
}
constexpr auto unit_corners = make_unit_corners();

// The same offsets as three 64-bit words of four 16-bit lanes each: added to a
// voxel's packed base position, one word add moves four coordinates at once
// (coordinates stay below 2^15, so no lane carries into the next).
constexpr std::array<std::array<uint64_t, 3>, 6> make_corner_words() {
    std::array<std::array<uint64_t, 3>, 6> out{};
    for(int f = 0; f < 6; f++)
        for(int i = 0; i < 12; i++) {
            const auto lane = static_cast<uint16_t>(unit_corners[f][i]);
            out[f][static_cast<size_t>(i / 4)] |= static_cast<uint64_t>(lane) << (16 * (i % 4));
        }
    return out;
}
constexpr auto corner_words = make_corner_words();

constexpr uint64_t lanes(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return a | b << 16 | c << 32 | d << 48;
}

// Ambient occlusion of a vertex in quarters, by its side voxels and corner
// voxel (bit 0: s1, bit 1: s2, bit 2: c solid): both sides shut it to one
// quarter, otherwise each solid voxel takes one.
constexpr std::array<uint8_t, 8> ao_quarters = {4, 3, 3, 1, 3, 2, 2, 1};

// A vertex colour from channels in 16-bit lanes (red, green, blue, in
// eighths) scaled by `quarters`: each channel * quarters / 32, alpha 255.
inline uint32_t scaled_color(uint64_t lit, uint32_t quarters) {
    const uint64_t x = ((lit * quarters) >> 5) & 0x000000FF00FF00FFull;
    return (static_cast<uint32_t>(x) & 0xFFu) | (static_cast<uint32_t>(x >> 8) & 0xFF00u) |
           (static_cast<uint32_t>(x >> 16) & 0xFF0000u) | 0xFF000000u;
}

// Writes the `visible` faces of entry `key` into their direction groups: face f
// goes to quad slot cursor[faces[f].index], which then advances. The slots
// were reserved by the caller.
void mesh_entry_plain(const ChunkColumns& c, uint32_t key, uint32_t color, bool ao, uint32_t visible, Tesselator& t,
                      std::array<uint32_t, 6>& cursor) {
    const uint32_t x = (key >> 8) & 0xFFF, y = key >> 20;
    const int z = static_cast<int>(key & 0xFF);
    const int lx = local_x(c, x), ly = local_y(c, y);
    const uint32_t shade = sunlight(c, lx, ly, z);
    const uint32_t r = ((color >> 16) & 0xFF) * shade / 127;
    const uint32_t g = ((color >> 8) & 0xFF) * shade / 127;
    const uint32_t b = (color & 0xFF) * shade / 127;
    // The three channels in 16-bit lanes: one multiply scales all three
    // (at most 255 * 8 * 4 per lane, no carry into the next).
    const uint64_t channels = r | static_cast<uint64_t>(g) << 16 | static_cast<uint64_t>(b) << 32;
    const uint64_t rx = x, ry = static_cast<uint64_t>(store_z_to_game_y(static_cast<int32_t>(z))), rz = y;
    const uint64_t base[3] = {lanes(rx, ry, rz, rx), lanes(ry, rz, rx, ry), lanes(rz, rx, ry, rz)};
    const uint32_t around = ao ? neighbourhood(c, lx, ly, z) : 0;
    auto* all_verts = reinterpret_cast<uint8_t*>(tesselator_vertices_short(t));
    uint32_t* all_cols = reinterpret_cast<uint32_t*>(t.colors);
    while(visible) {
        const int f = __builtin_ctz(visible);
        visible &= visible - 1;
        const uint32_t slot = cursor[static_cast<size_t>(faces[f].index)]++;
        const auto& w = corner_words[f];
        const uint64_t words[3] = {base[0] + w[0], base[1] + w[1], base[2] + w[2]};
        std::memcpy(all_verts + static_cast<size_t>(slot) * 24, words, 24);
        uint32_t* cols = all_cols + static_cast<size_t>(slot) * 4;
        const uint64_t lit = channels * faces[f].factor; // eighths
        if(!ao) {
            const uint32_t col = scaled_color(lit, 4);
            cols[0] = cols[1] = cols[2] = cols[3] = col;
        } else if(!(around & ao_ring[f])) {
            // Nothing beyond the face around it: all four corners fully lit.
            const uint32_t col = scaled_color(lit, 4);
            cols[0] = cols[1] = cols[2] = cols[3] = col;
        } else {
            for(int v = 0; v < 4; v++) {
                const AoBits& o = ao_bits[f][v];
                const uint32_t corner =
                    ((around >> o.s1) & 1u) | ((around >> o.s2) & 1u) << 1 | ((around >> o.c) & 1u) << 2;
                cols[v] = scaled_color(lit, ao_quarters[corner]);
            }
        }
    }
}

// Per-thread scratch (about 4 KiB of columns, 256 KiB of colours): kept off
// the worker's stack. The colour cube is all zero between chunks.
ChunkColumns& scratch_columns() {
    thread_local ChunkColumns columns;
    return columns;
}
using ColorCube = std::array<std::array<std::array<uint32_t, COLUMN_DEPTH>, 16>, 16>; // [lx][ly][z]
ColorCube& scratch_colors() {
    thread_local ColorCube cube{};
    return cube;
}

// The chunk's 16 x 16 own columns' face masks, [ly][lx] (chunk-local indices).
using ChunkFaces = std::array<std::array<ColumnFaces, 16>, 16>;

void chunk_faces(const ChunkColumns& c, ChunkFaces& out) {
    for(int ly = 0; ly < 16; ly++)
        for(int lx = 0; lx < 16; lx++)
            out[ly][lx] = column_faces(c, lx + MESHER_MARGIN_X, ly + MESHER_MARGIN_Y_BEFORE);
}

// Per-thread face masks of the plain mesher (12 KiB, off the worker's stack).
ChunkFaces& scratch_faces() {
    thread_local ChunkFaces faces_of_columns;
    return faces_of_columns;
}

// Face colour of the greedy mesher: the stored colour scaled by the face factor.
inline uint32_t greedy_color(uint32_t stored, uint32_t factor) {
    return pack(((stored >> 16) & 0xFF) * factor / 8, ((stored >> 8) & 0xFF) * factor / 8,
                (stored & 0xFF) * factor / 8);
}

// Cells of one column that may join a rectangle of colour `color`: bits of
// `candidates` whose stored colour matches, within `range`.
inline uint64_t matching(const std::array<uint32_t, COLUMN_DEPTH>& column, uint64_t candidates, uint64_t range,
                         uint32_t color) {
    uint64_t m = candidates & range, out = 0;
    while(m) {
        const int z = __builtin_ctzll(m);
        m &= m - 1;
        if(column[z] == color)
            out |= uint64_t{1} << z;
    }
    return out;
}

// Side faces of one direction: mask-order face `f` (0, 1: -z, +z; 2, 3:
// -x, +x). Slices of constant render z (resp. x); columns across the slice
// ascending, each bottom up; rectangles grow upward first, then across by
// whole columns.
void greedy_sides(const ChunkFaces& cf, const ColorCube& colors, int32_t x0, int32_t y0, int f, Tesselator& t) {
    const bool x_faces = f >= 2;
    for(int s = 0; s < 16; s++) {
        uint64_t vis[16], done[16] = {};
        const std::array<uint32_t, COLUMN_DEPTH>* col[16];
        for(int a = 0; a < 16; a++) {
            const int lx = x_faces ? s : a, ly = x_faces ? a : s;
            vis[a] = cf[ly][lx].mask[f];
            col[a] = &colors[lx][ly];
        }
        for(int a = 0; a < 16; a++) {
            for(;;) {
                const uint64_t pending = vis[a] & ~done[a];
                if(!pending)
                    break;
                const int z = 63 - __builtin_clzll(pending); // lowest remaining cell
                const uint64_t bit = uint64_t{1} << z;
                const uint32_t color = (*col[a])[z];
                // Upward: store z decreasing from the start cell.
                const uint64_t free_here = matching(*col[a], pending, bit | (bit - 1), color);
                int top = z;
                while(top > 0 && ((free_here >> (top - 1)) & 1u))
                    top--;
                const uint64_t range = (bit | (bit - 1)) & ~((uint64_t{1} << top) - 1);
                int w = 1;
                while(a + w < 16 && matching(*col[a + w], vis[a + w] & ~done[a + w], range, color) == range)
                    w++;
                for(int i = 0; i < w; i++)
                    done[a + i] |= range;
                const auto h = static_cast<int16_t>(z - top + 1);
                const auto ry = static_cast<int16_t>(store_z_to_game_y(z));
                // Render x and z of the rectangle's corner, its extent across the slice.
                const auto rx = static_cast<int16_t>(x0 + (x_faces ? s : a));
                const auto rz = static_cast<int16_t>(y0 + (x_faces ? a : s));
                const auto across = static_cast<int16_t>(w);
                int16_t coords[12];
                tesselator_box_face_corners(faces[f].index, rx, ry, rz, x_faces ? 1 : across, h, x_faces ? across : 1,
                                            coords);
                const uint32_t c = greedy_color(color, faces[f].factor);
                emit(t, coords, c, c, c, c);
            }
        }
    }
}

// Top (f = 4) or bottom (f = 5) faces: slices of constant height from the
// bottom up; cells by x, then z; rectangles grow along x first, then along z
// by whole rows.
void greedy_tops(const ChunkFaces& cf, const ColorCube& colors, int32_t x0, int32_t y0, int f, Tesselator& t) {
    // Heights at which a face of this direction shows; other slices are skipped.
    uint64_t heights = 0;
    for(int ly = 0; ly < 16; ly++)
        for(int lx = 0; lx < 16; lx++)
            heights |= cf[ly][lx].mask[f];
    while(heights) {
        const int z = 63 - __builtin_clzll(heights); // bottom slice first
        heights &= ~(uint64_t{1} << z);
        const int ry = store_z_to_game_y(z);
        // Per column x: bit ly set where the cell shows the face.
        uint32_t vis[16], done[16] = {};
        for(int lx = 0; lx < 16; lx++) {
            vis[lx] = 0;
            for(int ly = 0; ly < 16; ly++)
                vis[lx] |= static_cast<uint32_t>((cf[ly][lx].mask[f] >> z) & 1u) << ly;
        }
        for(int lx = 0; lx < 16; lx++) {
            for(;;) {
                const uint32_t pending = vis[lx] & ~done[lx];
                if(!pending)
                    break;
                const int ly = __builtin_ctz(pending);
                const uint32_t color = colors[lx][ly][z];
                auto open = [&](int ax, int ay) {
                    return ((vis[ax] & ~done[ax]) >> ay & 1u) && colors[ax][ay][z] == color;
                };
                int w = 1;
                while(lx + w < 16 && open(lx + w, ly))
                    w++;
                int d = 1;
                for(; ly + d < 16; d++) {
                    bool row = true;
                    for(int i = 0; i < w && row; i++)
                        row = open(lx + i, ly + d);
                    if(!row)
                        break;
                }
                const uint32_t rows = ((1u << d) - 1) << ly;
                for(int i = 0; i < w; i++)
                    done[lx + i] |= rows;
                const FaceInfo& face = faces[f];
                int16_t coords[12];
                tesselator_box_face_corners(face.index, static_cast<int16_t>(x0 + lx), static_cast<int16_t>(ry),
                                            static_cast<int16_t>(y0 + ly), static_cast<int16_t>(w), 1,
                                            static_cast<int16_t>(d), coords);
                const uint32_t c = greedy_color(color, face.factor);
                emit(t, coords, c, c, c, c);
            }
        }
    }
}

// Face counters of the plain mesher: three 21-bit lanes per word (a chunk has
// at most 16 * 16 * 64 faces of one direction), and each 3-bit group of an
// entry's visible faces spread onto them.
constexpr int FACE_LANE_BITS = 21;
constexpr uint32_t FACE_LANE_MASK = (1u << FACE_LANE_BITS) - 1;
constexpr std::array<uint64_t, 8> make_face_lanes() {
    std::array<uint64_t, 8> out{};
    for(uint32_t v = 0; v < 8; v++)
        for(int k = 0; k < 3; k++)
            if((v >> k) & 1u)
                out[v] |= uint64_t{1} << (FACE_LANE_BITS * k);
    return out;
}
constexpr auto face_lanes = make_face_lanes();

// Mask-order face of each direction group (tesselator face index order).
constexpr std::array<int, 6> face_of_group = {2, 3, 5, 4, 0, 1};
static_assert(faces[face_of_group[0]].index == 0 && faces[face_of_group[1]].index == 1 &&
              faces[face_of_group[2]].index == 2 && faces[face_of_group[3]].index == 3 &&
              faces[face_of_group[4]].index == 4 && faces[face_of_group[5]].index == 5);

} // namespace

bool mesher_map_supported(uint32_t width, uint32_t height, uint32_t depth) {
    return width == MAP_SIZE && height == MAP_SIZE && depth == COLUMN_DEPTH;
}

void mesher_snapshot(const Map& map, MapSnapshot& snapshot, int32_t cx, int32_t cy) {
    mapstore_snapshot_region(map, snapshot, cx * 16, cy * 16, cx * 16 - MESHER_MARGIN_X,
                             cy * 16 - MESHER_MARGIN_Y_BEFORE, MESHER_COLUMNS_X, MESHER_COLUMNS_Y);
    snapshot.hidden.clear();
}

void mesher_snapshot(const Map& map, const std::vector<uint64_t>& open_air, MapSnapshot& snapshot, int32_t cx,
                     int32_t cy) {
    mesher_snapshot(map, snapshot, cx, cy);
    if(open_air.empty() || !openair_supported(map) || snapshot.columns_x == 0)
        return;
    snapshot.hidden.resize(static_cast<size_t>(snapshot.columns_x) * snapshot.columns_y);
    for(uint32_t ly = 0; ly < snapshot.columns_y; ly++)
        for(uint32_t lx = 0; lx < snapshot.columns_x; lx++) {
            const uint32_t x = (snapshot.origin_x + lx) & (MAP_SIZE - 1);
            const uint32_t y = (snapshot.origin_y + ly) & (MAP_SIZE - 1);
            snapshot.hidden[static_cast<size_t>(ly) * snapshot.columns_x + lx] = openair_hidden(map, open_air, x, y);
        }
}

int32_t chunk_mesh_plain(const MapSnapshot& snapshot, int32_t cx, int32_t cy, bool ambient_occlusion, Tesselator& t,
                         MeshGroups& groups) {
    ChunkColumns& c = scratch_columns();
    load_columns(snapshot, cx, cy, c);
    ChunkFaces& cf = scratch_faces();
    chunk_faces(c, cf);
    // First pass: which faces of every entry show, and how many per direction.
    thread_local std::vector<uint8_t> visible;
    const int32_t count = snapshot.count > 0 ? snapshot.count : 0;
    visible.assign(static_cast<size_t>(count), 0);
    // Faces per direction, three directions per word in lanes of 21 bits.
    uint64_t low_counts = 0, high_counts = 0; // mask-order faces 0..2, 3..5
    int32_t max_height = 1;
    for(int32_t i = 0; i < count; i++) {
        const MapColorEntry& e = snapshot.entries[i];
        const uint32_t lx = ((e.key >> 8) & 0xFFF) - static_cast<uint32_t>(c.x0);
        const uint32_t ly = (e.key >> 20) - static_cast<uint32_t>(c.y0);
        const uint32_t z = e.key & 0xFF;
        // Entries outside the chunk cannot come from its area; skip rather than read astray.
        if(lx >= 16 || ly >= 16 || z >= COLUMN_DEPTH)
            continue;
        const auto h = static_cast<int32_t>(1 + store_z_to_game_y(static_cast<int32_t>(z)));
        max_height = std::max(max_height, h);
        const ColumnFaces& f = cf[ly][lx];
        uint32_t v = 0;
#pragma GCC unroll 6
        for(int k = 0; k < 6; k++)
            v |= static_cast<uint32_t>((f.mask[k] >> z) & 1u) << k;
        visible[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
        low_counts += face_lanes[v & 7];
        high_counts += face_lanes[v >> 3];
    }
    for(int k = 0; k < 6; k++) {
        const uint64_t counts = k < 3 ? low_counts : high_counts;
        groups.quads[static_cast<size_t>(faces[k].index)] =
            static_cast<uint32_t>(counts >> (FACE_LANE_BITS * (k % 3))) & FACE_LANE_MASK;
    }
    // Second pass: every face straight into its direction group's next slot.
    const uint32_t first = t.quad_count;
    std::array<uint32_t, 6> cursor;
    uint32_t total = 0;
    for(int d = 0; d < MESH_GROUPS; d++) {
        cursor[static_cast<size_t>(d)] = first + total;
        total += groups.quads[static_cast<size_t>(d)];
    }
    tesselator_reserve(t, total);
    for(int32_t i = 0; i < count; i++)
        if(visible[static_cast<size_t>(i)])
            mesh_entry_plain(c, snapshot.entries[i].key, snapshot.entries[i].color, ambient_occlusion,
                             visible[static_cast<size_t>(i)], t, cursor);
    t.quad_count = first + total;
    mesher_measure_groups(t, first, groups);
    return max_height;
}

int32_t chunk_mesh_plain(const MapSnapshot& snapshot, int32_t cx, int32_t cy, bool ambient_occlusion, Tesselator& t) {
    MeshGroups groups;
    return chunk_mesh_plain(snapshot, cx, cy, ambient_occlusion, t, groups);
}

void mesher_measure_groups(const Tesselator& t, uint32_t first_quad, MeshGroups& groups) {
    const int16_t* v = tesselator_vertices_short(t);
    uint32_t q = first_quad;
    for(int d = 0; d < MESH_GROUPS; d++) {
        const int axis = d / 2;
        const bool negative = d % 2 == 0;
        int16_t limit = negative ? INT16_MIN : INT16_MAX;
        const uint32_t end = q + groups.quads[static_cast<size_t>(d)];
        for(; q < end && q < t.quad_count; q++) {
            const int16_t plane = v[static_cast<size_t>(q) * 12 + static_cast<size_t>(axis)];
            limit = negative ? std::max(limit, plane) : std::min(limit, plane);
        }
        groups.limit[static_cast<size_t>(d)] = limit;
    }
}

void chunk_minimap_tile(const MapSnapshot& snapshot, int32_t cx, int32_t cy, uint8_t tile[1024]) {
    std::memset(tile, 0, 1024);
    const uint32_t x0 = static_cast<uint32_t>(cx) * 16, y0 = static_cast<uint32_t>(cy) * 16;
    for(int32_t i = snapshot.count - 1; i >= 0; i--) {
        const MapColorEntry& e = snapshot.entries[i];
        const uint32_t x = (e.key >> 8) & 0xFFF, y = e.key >> 20;
        if(x - x0 >= 16 || y - y0 >= 16)
            continue;
        uint8_t* px = tile + ((y - y0) * 16 + (x - x0)) * 4;
        if(x % 64 == 0 || y % 64 == 0) {
            px[0] = px[1] = px[2] = px[3] = 0xFF;
        } else {
            px[0] = static_cast<uint8_t>(e.color >> 16);
            px[1] = static_cast<uint8_t>(e.color >> 8);
            px[2] = static_cast<uint8_t>(e.color);
            px[3] = 0xFF;
        }
    }
}

int32_t chunk_mesh_greedy(const MapSnapshot& snapshot, int32_t cx, int32_t cy, Tesselator& t, MeshGroups& groups) {
    ChunkColumns& c = scratch_columns();
    load_columns(snapshot, cx, cy, c);
    ColorCube& colors = scratch_colors();
    const uint32_t x0 = static_cast<uint32_t>(c.x0), y0 = static_cast<uint32_t>(c.y0);
    auto for_own_entries = [&](auto fn) {
        for(int32_t i = 0; i < snapshot.count; i++) {
            const MapColorEntry& e = snapshot.entries[i];
            const uint32_t x = (e.key >> 8) & 0xFFF, y = e.key >> 20, z = e.key & 0xFF;
            if(x - x0 < 16 && y - y0 < 16 && z < COLUMN_DEPTH)
                fn(x - x0, y - y0, z, e.color & 0xFFFFFF);
        }
    };
    for_own_entries([&](uint32_t lx, uint32_t ly, uint32_t z, uint32_t color) { colors[lx][ly][z] = color; });

    ChunkFaces cf;
    chunk_faces(c, cf);
    const uint32_t first = t.quad_count;
    for(int d = 0; d < MESH_GROUPS; d++) {
        const uint32_t before = t.quad_count;
        const int f = face_of_group[static_cast<size_t>(d)];
        if(f < 4)
            greedy_sides(cf, colors, c.x0, c.y0, f, t);
        else
            greedy_tops(cf, colors, c.x0, c.y0, f, t);
        groups.quads[static_cast<size_t>(d)] = t.quad_count - before;
    }
    mesher_measure_groups(t, first, groups);

    for_own_entries([&](uint32_t lx, uint32_t ly, uint32_t z, uint32_t) { colors[lx][ly][z] = 0; });

    int32_t max_height = 1;
    for(int ly = 0; ly < 16; ly++) {
        for(int lx = 0; lx < 16; lx++) {
            const uint64_t col = c.columns[ly + MESHER_MARGIN_Y_BEFORE][lx + MESHER_MARGIN_X];
            if(col) {
                const int32_t h = 1 + store_z_to_game_y(__builtin_ctzll(col));
                if(h > max_height)
                    max_height = h;
            }
        }
    }
    return max_height;
}

int32_t chunk_mesh_greedy(const MapSnapshot& snapshot, int32_t cx, int32_t cy, Tesselator& t) {
    MeshGroups groups;
    return chunk_mesh_greedy(snapshot, cx, cy, t, groups);
}
