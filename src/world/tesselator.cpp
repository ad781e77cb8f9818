// SPDX-License-Identifier: GPL-3.0-or-later
// Tesselator: quad batches in plain memory, their growth, the box/cube face
// helpers (GL drawing lives in render/tesselator_draw.cpp).
#include "world/tesselator.h"

#include <cstdlib>
#include <cstring>

#include "base/log.h"

namespace {

// Source lines reported when an allocation fails; the log line names the
// allocation that failed, so each array keeps its own line.
constexpr int LINE_CREATE_VERTICES = 45;
// Each growth and creation constant is passed with its function name to checked_realloc and used
// only in the failure report.
constexpr int LINE_CREATE_COLORS = 47;
constexpr int LINE_CREATE_NORMALS = 51;
constexpr int LINE_GROW_VERTICES = 170;
constexpr int LINE_GROW_COLORS = 172;
constexpr int LINE_GROW_NORMALS = 176;

// Four corners of three coordinates make 12 values a quad: 24 bytes for VERTEX_INT, 48 for every
// other type, so VERTEX_POINTS is sized like floats.
constexpr size_t vertex_bytes_per_quad(int32_t vertex_type) {
    return vertex_type == VERTEX_INT ? 12 * sizeof(int16_t) : 12 * sizeof(float);
}

// With a null `old`, realloc acts as malloc, so creation and growth share this path. Otherwise the
// contents are kept but the block may move, so pointers into an array taken before a growth must
// be fetched again.
void* checked_realloc(void* old, size_t bytes, const char* function, int line) {
    void* p = std::realloc(old, bytes);
    if(!p)
        log_alloc_failure(function, line);
    return p;
}

} // namespace

// The old pointers are overwritten, not freed, so a record that still owns arrays has to go
// through tesselator_free first. The vertex type stored here sets the stride for every later
// growth.
void tesselator_create(Tesselator& t, int32_t vertex_type, int32_t has_normal) {
    t.vertex_type = vertex_type;
    t.has_normal = has_normal ? 1 : 0;
    t.quad_count = 0;
    t.quad_space = TESSELATOR_INITIAL_QUADS;
    t.color = 0;
    t.normal[0] = t.normal[1] = t.normal[2] = 0;
    t.vertices = checked_realloc(nullptr, t.quad_space * vertex_bytes_per_quad(vertex_type), "tesselator_create",
                                 LINE_CREATE_VERTICES);
    t.colors =
        static_cast<uint8_t*>(checked_realloc(nullptr, t.quad_space * 16, "tesselator_create", LINE_CREATE_COLORS));
    // Null stands for "no normals"; tesselator_free can then pass all three pointers to free,
    // which ignores null.
    t.normals = nullptr;
    if(t.has_normal)
        t.normals =
            static_cast<int8_t*>(checked_realloc(nullptr, t.quad_space * 12, "tesselator_create", LINE_CREATE_NORMALS));
}

void tesselator_clear(Tesselator& t) {
    t.quad_count = 0;
}

// Type, colour and normal stay. With null arrays and zero space, the next added quad makes grow
// allocate 128 quads afresh.
void tesselator_free(Tesselator& t) {
    std::free(t.vertices);
    std::free(t.colors);
    std::free(t.normals);
    t.vertices = nullptr;
    t.colors = nullptr;
    t.normals = nullptr;
    t.quad_count = 0;
    t.quad_space = 0;
}

void tesselator_set_color(Tesselator& t, uint32_t color) {
    t.color = color;
}

void tesselator_set_normal(Tesselator& t, int8_t x, int8_t y, int8_t z) {
    t.normal[0] = x;
    t.normal[1] = y;
    t.normal[2] = z;
}

namespace {

// Doubles quad_space (from 128 when empty) and reallocates the arrays.
void grow(Tesselator& t) {
    // Full batches go 128, 256, 512 and so on. The new size is set first because the three byte
    // counts below are computed from it.
    t.quad_space = t.quad_space ? 2 * t.quad_space : TESSELATOR_INITIAL_QUADS;
    t.vertices = checked_realloc(t.vertices, t.quad_space * vertex_bytes_per_quad(t.vertex_type),
                                 "tesselator_check_space", LINE_GROW_VERTICES);
    t.colors =
        static_cast<uint8_t*>(checked_realloc(t.colors, t.quad_space * 16, "tesselator_check_space", LINE_GROW_COLORS));
    if(t.has_normal)
        t.normals = static_cast<int8_t*>(
            checked_realloc(t.normals, t.quad_space * 12, "tesselator_check_space", LINE_GROW_NORMALS));
}

} // namespace

// Has to run before anything is written at index quad_count, since that slot exists only while
// quad_count is below quad_space.
void tesselator_check_space(Tesselator& t) {
    if(t.quad_count >= t.quad_space)
        grow(t);
}

// With 100 of 128 quads used and 200 wanted, 28 is too few, 156 after one doubling still is, and
// 412 after the second is enough. quad_count is unchanged; the writer advances it.
void tesselator_reserve(Tesselator& t, uint32_t quads) {
    while(t.quad_space - t.quad_count < quads)
        grow(t);
}

namespace {

// Writes the slot at quad_count, so it must run before the count is raised. The copy keeps the
// machine's byte order, which gives red, green, blue, alpha on little-endian hardware.
void fill_colors(Tesselator& t, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    uint32_t colors[4] = {c0, c1, c2, c3};
    std::memcpy(t.colors + t.quad_count * 16, colors, 16);
}

void fill_normals(Tesselator& t) {
    if(!t.has_normal)
        return;
    int8_t* n = t.normals + t.quad_count * 12;
    for(int v = 0; v < 4; v++) {
        n[3 * v] = t.normal[0];
        n[3 * v + 1] = t.normal[1];
        n[3 * v + 2] = t.normal[2];
    }
}

} // namespace

// The count is raised last because the vertex, colour and normal writes all use it as the index of
// the new quad.
void tesselator_add_quad_short(Tesselator& t, const int16_t coords[12]) {
    tesselator_check_space(t);
    // The offset counts int16 elements, not bytes: quad 3 starts at element 36, which is byte 72.
    std::memcpy(tesselator_vertices_short(t) + t.quad_count * 12, coords, 12 * sizeof(int16_t));
    fill_colors(t, t.color, t.color, t.color, t.color);
    fill_normals(t);
    t.quad_count++;
}

void tesselator_add_quad_float(Tesselator& t, const float coords[12]) {
    tesselator_check_space(t);
    std::memcpy(tesselator_vertices_float(t) + t.quad_count * 12, coords, 12 * sizeof(float));
    fill_colors(t, t.color, t.color, t.color, t.color);
    fill_normals(t);
    t.quad_count++;
}

// The four colours follow the corner order of `coords`; the current colour is neither used nor
// changed.
void tesselator_add_quad_colored(Tesselator& t, const int16_t coords[12], const uint32_t colors[4]) {
    tesselator_check_space(t);
    std::memcpy(tesselator_vertices_short(t) + t.quad_count * 12, coords, 12 * sizeof(int16_t));
    fill_colors(t, colors[0], colors[1], colors[2], colors[3]);
    fill_normals(t);
    t.quad_count++;
}

namespace {

// Corner table of the six faces: for each corner, whether x, y, z take the far
// side of the box (1) or the near side (0).
constexpr uint8_t face_corners[6][4][3] = {
    {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, // 0: -x
    {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}, // 1: +x
    {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, // 2: -y
    {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, // 3: +y
    {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, // 4: -z
    {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, // 5: +z
};

// Picks the near or far value per corner and axis. Face 3 of a box at the origin sized 2, 3, 4
// gives (0,3,0), (0,3,4), (2,3,4), (2,3,0).
template <class T>
void box_corners(int face, T x, T y, T z, T sx, T sy, T sz, T out[12]) {
    if(face < 0 || face > 5)
        face = 0;
    const T lo[3] = {x, y, z};
    // int16 sums are computed as int and narrowed back, so position plus size has to fit in int16.
    const T hi[3] = {static_cast<T>(x + sx), static_cast<T>(y + sy), static_cast<T>(z + sz)};
    for(int v = 0; v < 4; v++)
        for(int a = 0; a < 3; a++)
            out[3 * v + a] = face_corners[face][v][a] ? hi[a] : lo[a];
}

} // namespace

void tesselator_box_face_corners(int face, int16_t x, int16_t y, int16_t z, int16_t sx, int16_t sy, int16_t sz,
                                 int16_t out[12]) {
    box_corners<int16_t>(face, x, y, z, sx, sy, sz, out);
}

void tesselator_add_box_face(Tesselator& t, int face, int16_t x, int16_t y, int16_t z, int16_t sx, int16_t sy,
                             int16_t sz) {
    int16_t coords[12];
    box_corners<int16_t>(face, x, y, z, sx, sy, sz, coords);
    tesselator_add_quad_short(t, coords);
}

void tesselator_add_cube_face(Tesselator& t, int face, float x, float y, float z, float size) {
    float coords[12];
    box_corners<float>(face, x, y, z, size, size, size, coords);
    tesselator_add_quad_float(t, coords);
}
