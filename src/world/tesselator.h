// SPDX-License-Identifier: GPL-3.0-or-later
// Tesselator: the CPU-side batch of coloured quads (integer or float corners,
// optional normals) that meshers and model builders fill; render/tesselator_draw.h
// draws and uploads it.
//
// Render frame: y points up. Face indices 0..5 are -x, +x, -y, +y, -z, +z; the
// corners of every face wind counter-clockwise seen from outside the box.
// Colours are packed so that their little-endian bytes are red, green, blue, alpha.
//
// The record is plain data (its arrays are malloc'd) so that a finished batch can
// travel through a Channel from a worker thread to the main thread; whoever holds
// the record last frees its arrays with tesselator_free. Not thread-safe: one
// thread at a time.
#pragma once

#include <cstdint>

// Vertex types of a batch and of an upload.
inline constexpr int32_t VERTEX_INT = 0;    // three int16 coordinates per vertex, quads
inline constexpr int32_t VERTEX_FLOAT = 1;  // three floats per vertex, quads
inline constexpr int32_t VERTEX_POINTS = 2; // three floats per vertex, drawn as points (models)

// Quads a fresh tesselator has room for; the arrays double from here.
inline constexpr uint32_t TESSELATOR_INITIAL_QUADS = 128;

struct Tesselator {
    void* vertices = nullptr;     // 12 int16 (VERTEX_INT) or 12 floats (VERTEX_FLOAT) per quad
    int8_t* normals = nullptr;    // 12 bytes per quad, only when has_normal
    uint8_t* colors = nullptr;    // 16 bytes per quad: red, green, blue, alpha per vertex
    uint32_t quad_count = 0;      // quads stored
    uint32_t quad_space = 0;      // quads the arrays can hold
    int32_t has_normal = 0;       // normals are kept
    uint32_t color = 0;           // current colour (little-endian bytes r, g, b, a)
    int8_t normal[3] = {0, 0, 0}; // current normal
    int32_t vertex_type = VERTEX_INT;
};

// Packs channels into a colour whose little-endian bytes are r, g, b, a.
constexpr uint32_t tesselator_rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (a & 0xFF) << 24;
}

// Fresh batch of 128 quads of `vertex_type` (VERTEX_INT or VERTEX_FLOAT). An
// allocation failure is fatal ("Critical error: memory allocation failed").
void tesselator_create(Tesselator& t, int32_t vertex_type, int32_t has_normal);
// Forgets the quads; the storage is kept for reuse.
void tesselator_clear(Tesselator& t);
// Frees the three arrays and leaves an empty record.
void tesselator_free(Tesselator& t);

void tesselator_set_color(Tesselator& t, uint32_t color);
void tesselator_set_normal(Tesselator& t, int8_t x, int8_t y, int8_t z);

// Makes room for one more quad, doubling quad_space when full (fatal on failure).
void tesselator_check_space(Tesselator& t);
// Makes room for `quads` more quads by the same doubling (writers that fill
// several quads in place).
void tesselator_reserve(Tesselator& t, uint32_t quads);

// Appends a quad of four integer corners (x, y, z each) with the current colour
// (and normal, when kept) on every vertex. VERTEX_INT batches only.
void tesselator_add_quad_short(Tesselator& t, const int16_t coords[12]);
// The same for float corners; VERTEX_FLOAT batches only.
void tesselator_add_quad_float(Tesselator& t, const float coords[12]);
// Appends an integer quad with one colour per vertex (batches without normals).
void tesselator_add_quad_colored(Tesselator& t, const int16_t coords[12], const uint32_t colors[4]);

// Corner coordinates of face `face` of the box [x, x+sx] x [y, y+sy] x [z, z+sz];
// an index outside 0..5 gives face 0. Used by both box helpers and the meshers.
void tesselator_box_face_corners(int face, int16_t x, int16_t y, int16_t z, int16_t sx, int16_t sy, int16_t sz,
                                 int16_t out[12]);

// One face of the box [x, x+sx] x [y, y+sy] x [z, z+sz] (integer batch).
void tesselator_add_box_face(Tesselator& t, int face, int16_t x, int16_t y, int16_t z, int16_t sx, int16_t sy,
                             int16_t sz);
// One face of the cube [x, x+s]^3 offset by (x, y, z) (float batch).
void tesselator_add_cube_face(Tesselator& t, int face, float x, float y, float z, float size);

// Typed views of the vertex array.
inline int16_t* tesselator_vertices_short(const Tesselator& t) {
    return static_cast<int16_t*>(t.vertices);
}
inline float* tesselator_vertices_float(const Tesselator& t) {
    return static_cast<float*>(t.vertices);
}
