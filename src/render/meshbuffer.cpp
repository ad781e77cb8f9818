// SPDX-License-Identifier: GPL-3.0-or-later
// MeshBuffer: display-list or buffer-object storage of quad batches, chosen by
// the recorded OpenGL version and settings.force_displaylist.
#include "render/meshbuffer.h"

#include <GL/glew.h>

#include <cstdlib>

#include "base/config.h"
#include "world/tesselator.h"

namespace {

// Stays false until meshbuffer_init or meshbuffer_set_gl_major runs, so before that every mesh
// uses display lists.
bool gl_above_1 = false; // recorded once at start-up (main thread)

// Gives 6 bytes for VERTEX_INT and 12 for any other type. Upload and draw both derive their
// offsets from it, so a mesh must be drawn with the vertex type it was uploaded with.
uint32_t position_bytes(int32_t vertex_type) {
    return vertex_type == VERTEX_INT ? 3 * sizeof(int16_t) : 3 * sizeof(float);
}

GLenum position_gl_type(int32_t vertex_type) {
    return vertex_type == VERTEX_INT ? GL_SHORT : GL_FLOAT;
}

GLenum primitive(int32_t vertex_type) {
    return vertex_type == VERTEX_POINTS ? GL_POINTS : GL_QUADS;
}

uintptr_t offset(uint64_t bytes) {
    return static_cast<uintptr_t>(bytes);
}

} // namespace

void meshbuffer_init() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // atoi stops at the first dot, so "2.1.0" gives 2. A null string, or one that does not start
    // with a number, gives 0 and selects display lists. Needs a current GL context.
    meshbuffer_set_gl_major(version ? std::atoi(version) : 0);
}

void meshbuffer_set_gl_major(int major) {
    gl_above_1 = major > 1;
}

bool meshbuffer_gl_above_1() {
    return gl_above_1;
}

bool meshbuffer_uses_vbo() {
    // Evaluated at each call, so a changed setting applies at once, even to meshes whose storage
    // was created in the other mode.
    return gl_above_1 && !settings.force_displaylist;
}

// Sets the flags that decide the buffer layout and reserves a name, but no storage. Names already
// held are overwritten without being deleted, so destroy a mesh before creating it again.
void meshbuffer_create(MeshBuffer& mesh, bool has_normal, bool has_color) {
    mesh.has_normal = has_normal ? 1 : 0;
    mesh.has_color = has_color ? 1 : 0;
    mesh.vbo_capacity = 0;
    mesh.vertex_count = 0;
    mesh.grouped = 0;
    mesh.group_vertices = {};
    if(meshbuffer_uses_vbo()) {
        GLuint name = 0;
        glGenBuffers(1, &name);
        mesh.vbo = name;
    } else {
        mesh.list = glGenLists(1);
    }
}

namespace {

// Stores the arrays one after another: all positions, then all colours, then all normals. Four
// VERTEX_INT vertices with both extras put positions at byte 0, colours at 24 and normals at 40,
// 52 bytes in total.
void upload_vbo(MeshBuffer& mesh, uint32_t n, uint32_t previous_capacity, int32_t vertex_type, const void* colors,
                const void* vertices, const void* normals) {
    const uint64_t v = position_bytes(vertex_type);
    const uint64_t k = mesh.has_color ? 4 : 0;
    const uint64_t m = mesh.has_normal ? 3 : 0;
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
    // The store is reallocated only when it must grow. Capacity counts vertices, not bytes, so it
    // is valid only while the mesh keeps the same vertex type and flags.
    if(previous_capacity < n)
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>((v + k + m) * n), nullptr, GL_STATIC_DRAW);
    if(n > 0) {
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(v * n), vertices);
        if(mesh.has_color && colors)
            glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(v * n), static_cast<GLsizeiptr>(4 * n), colors);
        if(mesh.has_normal && normals)
            glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>((v + k) * n), static_cast<GLsizeiptr>(3 * n),
                            normals);
    }
    // While a buffer is bound, GL reads array pointers as offsets into it; unbinding lets
    // upload_list and other client-array code pass real addresses.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void upload_list(MeshBuffer& mesh, uint32_t n, int32_t vertex_type, const void* colors, const void* vertices,
                 const void* normals) {
    const bool with_color = mesh.has_color && colors;
    const bool with_normal = mesh.has_normal && normals;
    glEnableClientState(GL_VERTEX_ARRAY);
    if(with_color)
        glEnableClientState(GL_COLOR_ARRAY);
    if(with_normal)
        glEnableClientState(GL_NORMAL_ARRAY);
    // Client-state calls are not recorded in a list, so they stand outside it. glDrawArrays reads
    // the arrays while the list is compiled, so the caller may free them afterwards. With n = 0 an
    // empty list replaces the old contents.
    glNewList(mesh.list, GL_COMPILE);
    if(n > 0) {
        if(with_color)
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
        glVertexPointer(3, position_gl_type(vertex_type), 0, vertices);
        if(with_normal)
            glNormalPointer(GL_BYTE, 0, normals);
        glDrawArrays(primitive(vertex_type), 0, static_cast<GLsizei>(n));
    }
    glEndList();
    if(with_normal)
        glDisableClientState(GL_NORMAL_ARRAY);
    if(with_color)
        glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

} // namespace

void meshbuffer_upload(MeshBuffer& mesh, uint32_t vertex_count, int32_t vertex_type, const void* colors,
                       const void* vertices, const void* normals) {
    // Saved before the capacity is raised below, since upload_vbo compares it with the new count.
    // With a capacity of 100, uploading 60 vertices reuses the store and 150 reallocates it.
    uint32_t previous_capacity = mesh.vbo_capacity;
    // The rule may have changed since creation (force_displaylist applied):
    // create the object the current mode needs, with an empty store.
    if(meshbuffer_uses_vbo() && !mesh.vbo) {
        GLuint name = 0;
        glGenBuffers(1, &name);
        mesh.vbo = name;
        previous_capacity = 0;
        mesh.vbo_capacity = 0;
    } else if(!meshbuffer_uses_vbo() && !mesh.list) {
        mesh.list = glGenLists(1);
    }
    mesh.vertex_count = vertex_count;
    // Group counts describe one upload only, so meshbuffer_set_groups has to be called again after
    // each.
    mesh.grouped = 0;
    mesh.group_vertices = {};
    if(vertex_count > mesh.vbo_capacity)
        mesh.vbo_capacity = vertex_count;
    if(meshbuffer_uses_vbo())
        upload_vbo(mesh, vertex_count, previous_capacity, vertex_type, colors, vertices, normals);
    else
        upload_list(mesh, vertex_count, vertex_type, colors, vertices, normals);
}

namespace {

// Points the enabled client arrays into the buffer object (sizes from vertex_count).
void enable_vbo_arrays(const MeshBuffer& mesh, int32_t vertex_type) {
    // Offsets follow vertex_count, not the capacity, just as upload_vbo places the data. After a
    // smaller upload into a larger store, the colours begin right after the new positions.
    const uint64_t v = position_bytes(vertex_type);
    const uint64_t k = mesh.has_color ? 4 : 0;
    glEnableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
    glVertexPointer(3, position_gl_type(vertex_type), 0, reinterpret_cast<const void*>(offset(0)));
    if(mesh.has_color) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, reinterpret_cast<const void*>(offset(v * mesh.vertex_count)));
    }
    if(mesh.has_normal) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 0, reinterpret_cast<const void*>(offset((v + k) * mesh.vertex_count)));
    }
    // Each pointer call above has already recorded the buffer it refers to, so unbinding here does
    // not disturb the draw.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void disable_vbo_arrays(const MeshBuffer& mesh) {
    if(mesh.has_normal)
        glDisableClientState(GL_NORMAL_ARRAY);
    if(mesh.has_color)
        glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

} // namespace

void meshbuffer_draw(const MeshBuffer& mesh, int32_t vertex_type) {
    if(!meshbuffer_uses_vbo()) {
        // The list has its primitive type and arrays compiled in, so vertex_type plays no part in
        // this mode.
        if(mesh.list)
            glCallList(mesh.list);
        return;
    }
    if(!mesh.vbo || mesh.vertex_count == 0)
        return; // nothing uploaded in this mode: offsets would point into client memory
    enable_vbo_arrays(mesh, vertex_type);
    glDrawArrays(primitive(vertex_type), 0, static_cast<GLsizei>(mesh.vertex_count));
    disable_vbo_arrays(mesh);
}

void meshbuffer_set_groups(MeshBuffer& mesh, const std::array<uint32_t, MESHBUFFER_GROUPS>& vertices) {
    // The counts are runs of vertices in buffer order, so they must add up to the whole mesh. If
    // 24 vertices were uploaded and the counts total 20, the mesh stays ungrouped and is drawn
    // whole. The 64-bit sum cannot wrap round to a false match.
    uint64_t total = 0;
    for(uint32_t n : vertices)
        total += n;
    mesh.grouped = total == mesh.vertex_count ? 1 : 0;
    mesh.group_vertices = mesh.grouped ? vertices : std::array<uint32_t, MESHBUFFER_GROUPS>{};
}

uint32_t meshbuffer_draw_groups(const MeshBuffer& mesh, int32_t vertex_type, uint32_t groups) {
    constexpr uint32_t all = (1u << MESHBUFFER_GROUPS) - 1;
    // Without usable groups the whole mesh is drawn whatever the mask asks for, so the returned
    // count can exceed that of the requested groups.
    if(!meshbuffer_uses_vbo() || !mesh.grouped || (groups & all) == all) {
        meshbuffer_draw(mesh, vertex_type);
        if(!meshbuffer_uses_vbo())
            return mesh.list ? mesh.vertex_count : 0;
        return mesh.vbo ? mesh.vertex_count : 0;
    }
    if(!mesh.vbo || mesh.vertex_count == 0)
        return 0;
    // Empty groups join either neighbour's run: fewer, longer draw calls.
    for(int g = 0; g < MESHBUFFER_GROUPS; g++)
        if(mesh.group_vertices[static_cast<size_t>(g)] == 0)
            groups |= 1u << g;
    bool enabled = false;
    uint32_t drawn = 0, first = 0;
    // Each turn either skips one unwanted group, moving first past its vertices, or merges a run
    // of wanted groups into one call. With counts 4, 0, 8 and groups 0 and 2 requested, the empty
    // group 1 has been added to the mask, so a single call draws 12 vertices from 0.
    for(int g = 0; g < MESHBUFFER_GROUPS;) {
        if(!(groups >> g & 1u)) {
            first += mesh.group_vertices[static_cast<size_t>(g++)];
            continue;
        }
        uint32_t count = 0;
        for(; g < MESHBUFFER_GROUPS && (groups >> g & 1u); g++)
            count += mesh.group_vertices[static_cast<size_t>(g)];
        // A run made up only of empty groups issues no call, and the arrays are enabled only once
        // something is really drawn.
        if(count > 0) {
            if(!enabled)
                enable_vbo_arrays(mesh, vertex_type);
            enabled = true;
            glDrawArrays(primitive(vertex_type), static_cast<GLint>(first), static_cast<GLsizei>(count));
            drawn += count;
        }
        first += count;
    }
    if(enabled)
        disable_vbo_arrays(mesh);
    return drawn;
}

// Deletes both kinds of storage whatever the current mode, as a mode change can leave a mesh
// holding both. Clearing the names makes a second call harmless and lets meshbuffer_upload create
// a new object; the colour and normal flags are kept.
void meshbuffer_destroy(MeshBuffer& mesh) {
    if(mesh.list) {
        glDeleteLists(mesh.list, 1);
        mesh.list = 0;
    }
    if(mesh.vbo) {
        GLuint name = mesh.vbo;
        glDeleteBuffers(1, &name);
        mesh.vbo = 0;
    }
    mesh.vertex_count = 0;
    mesh.vbo_capacity = 0;
    mesh.grouped = 0;
    mesh.group_vertices = {};
}
