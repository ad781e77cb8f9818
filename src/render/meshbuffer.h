// SPDX-License-Identifier: GPL-3.0-or-later
// MeshBuffer: a finished quad batch compiled once into GL memory (a display
// list or a vertex buffer object, by the client's one rule) and drawn many times.
//
// Rule: buffer objects are used when the OpenGL major version recorded at
// start-up (meshbuffer_init) is above 1 and settings.force_displaylist is off;
// otherwise display lists. The rule is applied at every create, upload and draw.
//
// The record is plain data embedded in its owner (a chunk, a model, a debris
// object); the owner calls meshbuffer_destroy when the geometry goes away. All
// operations run on the main thread with the GL context current.
#pragma once

#include <array>
#include <cstdint>

// Vertex groups a buffer may be split into (the chunk meshes' six face directions).
inline constexpr int MESHBUFFER_GROUPS = 6;

struct MeshBuffer {
    uint32_t list = 0;         // display list name (display-list mode)
    uint32_t vbo = 0;          // buffer object name (buffer-object mode)
    uint32_t vertex_count = 0; // vertices of the last upload
    uint32_t vbo_capacity = 0; // most vertices ever uploaded: what the buffer store holds
    uint8_t has_normal = 0;
    uint8_t has_color = 0;
    uint8_t grouped = 0; // group_vertices describes the last upload
    // Consecutive vertex ranges of the last upload, in order from vertex 0
    // (meshbuffer_set_groups); they add up to vertex_count when grouped.
    std::array<uint32_t, MESHBUFFER_GROUPS> group_vertices{};
};

// Reads GL_VERSION once the context exists and records whether its leading
// integer (the major version) is above 1. Start-up, after the window opens.
void meshbuffer_init();
// Records the major version directly (tests, tools).
void meshbuffer_set_gl_major(int major);
// The OpenGL major version recorded at start-up is above 1.
bool meshbuffer_gl_above_1();
// True when buffer objects are in use now (the rule above).
bool meshbuffer_uses_vbo();

// Sets the flags, vbo_capacity = 0, and creates one display list or one buffer object.
void meshbuffer_create(MeshBuffer& mesh, bool has_normal, bool has_color);
// Uploads `vertex_count` vertices of `vertex_type` (VERTEX_INT, VERTEX_FLOAT or
// VERTEX_POINTS). colors: 4 bytes per vertex (when has_color); vertices: 3
// int16 or floats; normals: 3 signed bytes (when has_normal). The caller keeps
// and frees the arrays.
void meshbuffer_upload(MeshBuffer& mesh, uint32_t vertex_count, int32_t vertex_type, const void* colors,
                       const void* vertices, const void* normals);
// Draws the last upload.
void meshbuffer_draw(const MeshBuffer& mesh, int32_t vertex_type);

// Splits the last upload into consecutive groups of the given vertex counts.
// Counts that do not add up to vertex_count leave the buffer ungrouped.
// An upload clears the groups.
void meshbuffer_set_groups(MeshBuffer& mesh, const std::array<uint32_t, MESHBUFFER_GROUPS>& vertices);

// Draws the groups whose bit is set in `groups` (bit g: group g) from a
// buffer object, with one draw call per run of adjacent groups. A display
// list, or a buffer without groups, is drawn whole. Returns the vertices
// submitted.
uint32_t meshbuffer_draw_groups(const MeshBuffer& mesh, int32_t vertex_type, uint32_t groups);
// Deletes the GL object and clears the names.
void meshbuffer_destroy(MeshBuffer& mesh);
