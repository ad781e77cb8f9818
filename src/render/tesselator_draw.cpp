// SPDX-License-Identifier: GPL-3.0-or-later
// Tesselator on the GL side: drawing a batch from client memory and uploading
// it into a mesh buffer (main thread, GL context current).
#include "render/tesselator_draw.h"

#include <GL/glew.h>

#include "render/meshbuffer.h"

void tesselator_draw(const Tesselator& t) {
    glEnableClientState(GL_VERTEX_ARRAY);
    if(t.has_normal) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_BYTE, 0, t.normals);
    }
    glVertexPointer(3, t.vertex_type == VERTEX_INT ? GL_SHORT : GL_FLOAT, 0, t.vertices);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, t.colors);
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(t.quad_count * 4));
    glDisableClientState(GL_COLOR_ARRAY);
    if(t.has_normal)
        glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void tesselator_upload(const Tesselator& t, MeshBuffer& mesh) {
    meshbuffer_upload(mesh, t.quad_count * 4, t.vertex_type, t.colors, t.vertices, t.normals);
}
