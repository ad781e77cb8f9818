// SPDX-License-Identifier: GPL-3.0-or-later
// Player drawing: the parts of a pose through the model renderer.
#include "render/playerdraw.h"

#include <GL/glew.h>

#include "render/font.h"
#include "render/matrix.h"

void playerdraw_parts(Kv6Renderer& renderer, ModelSet& models, std::span<const PartDraw> parts,
                      const Kv6DrawFrame& frame) {
    for(const PartDraw& part : parts) {
        matrix_push(matrix_model);
        glm_mat4_copy(const_cast<vec4*>(part.matrix), matrix_model);
        matrix_upload();
        Kv6Model& model = modelset_get(models, part.model);
        if(model.colorize)
            model.tint = part.tint; // one model, each player's own block colour
        kv6_render(renderer, model, part.team, frame);
        matrix_pop(matrix_model);
    }
    matrix_upload();
}

void playerdraw_pose(Kv6Renderer& renderer, ModelSet& models, const PlayerPose& pose, const Kv6DrawFrame& frame) {
    playerdraw_parts(renderer, models, std::span<const PartDraw>(pose.parts.data(), static_cast<size_t>(pose.count)),
                     frame);
}

void playerdraw_nametag(std::string_view name, const mat4 matrix, uint32_t color) {
    matrix_push(matrix_model);
    glm_mat4_copy(const_cast<vec4*>(matrix), matrix_model);
    matrix_upload();
    // The bytes are taken from the low end up: 0x00FF8040 gives red 0x40, green 0x80, blue 0xFF.
    glColor3ub(static_cast<GLubyte>(color), static_cast<GLubyte>(color >> 8), static_cast<GLubyte>(color >> 16));
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5F);
    glDisable(GL_DEPTH_TEST);
    // Text 40 units wide starts at -20.
    font_draw_text(name, -font_text_width(name, NAMETAG_TEXT_SIZE) / 2.0F, 0.0F, NAMETAG_TEXT_SIZE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    matrix_pop(matrix_model);
    matrix_upload();
}
