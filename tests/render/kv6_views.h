// SPDX-License-Identifier: GPL-3.0-or-later
// Test helpers of the model drawing tests: fixed views of one model, of a
// whole figure and of the first-person arms, and contact sheets of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/modelset.h"
#include "model/playerpose.h"
#include "render/kv6draw.h"
#include "render/matrix.h"
#include "render/meshbuffer.h"
#include "render/playerdraw.h"
#include "render/render.h"
#include "render/texture.h"
#include "render_fixture.h"
#include "world/mapstore.h"

inline constexpr std::array<uint32_t, 2> VIEW_TEAM_COLORS = {0x00C05A28, 0x0030A040}; // blue, green

inline void view_clear(int size) {
    glViewport(0, 0, size, size);
    glClearColor(0.35F, 0.38F, 0.42F, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

inline Kv6DrawFrame view_frame(bool points, int size) {
    Kv6DrawFrame frame;
    frame.points = points;
    frame.viewport_height = static_cast<float>(size);
    frame.team_colors = VIEW_TEAM_COLORS;
    return frame;
}

// The model turned three-quarters toward the viewer, filling a size x size
// square at the bottom-left of the window; returns its pixels (rows bottom first).
inline std::vector<uint8_t> view_model(Kv6Renderer& r, Kv6Model& m, bool points, int size, int team = 0) {
    view_clear(size);
    float h = 0.62F * std::max({m.size_x, m.size_y, m.size_z}) * m.scale;
    glm_ortho(-h, h, -h, h, -10, 10, matrix_projection);
    matrix_upload_p();
    glm_mat4_identity(matrix_view);
    glm_mat4_identity(matrix_model);
    glm_rotate_x(matrix_model, 0.45F, matrix_model);
    glm_rotate_y(matrix_model, -0.75F, matrix_model);
    vec3 centre = {-(m.size_x / 2.0F - m.pivot_x) * m.scale, -(m.size_z / 2.0F - m.pivot_z) * m.scale,
                   -(m.size_y / 2.0F - m.pivot_y) * m.scale};
    glm_translate(matrix_model, centre);
    matrix_upload();
    kv6_render(r, m, team, view_frame(points, size));
    glm_mat4_identity(matrix_model);
    return render_read_pixels(0, 0, size, size);
}

// A whole figure whose anchor (eye + 0.85) is at the origin, seen along -z
// with 1 block = size / 3 pixels: x from -1.5 to 1.5, y from -2.4 to 0.6.
inline std::vector<uint8_t> view_figure(Kv6Renderer& r, ModelSet& models, const PlayerPoseInput& in, bool points,
                                        int size) {
    view_clear(size);
    glm_ortho(-1.5F, 1.5F, -2.4F, 0.6F, -50, 50, matrix_projection);
    matrix_upload_p();
    glm_mat4_identity(matrix_view);
    glm_mat4_identity(matrix_model);
    PlayerPose pose;
    player_pose_body(models, in, pose);
    playerdraw_pose(r, models, pose, view_frame(points, size));
    return render_read_pixels(0, 0, size, size);
}

// The first-person arms and tool of a local player at the origin looking
// along +x, seen through a 70 degree perspective from its eye.
inline std::vector<uint8_t> view_first_person(Kv6Renderer& r, ModelSet& models, const PlayerPoseInput& in, bool points,
                                              int size) {
    view_clear(size);
    glm_perspective(70.0F * 3.14159265F / 180.0F, 1.0F, 0.05F, 50.0F, matrix_projection);
    matrix_upload_p();
    vec3 eye = {in.eye[0], in.eye[1] + 1.1F, in.eye[2]};
    vec3 at = {eye[0] + in.orientation_smooth[0], eye[1] + in.orientation_smooth[1], eye[2] + in.orientation_smooth[2]};
    vec3 up = {0, 1, 0};
    glm_lookat(eye, at, up, matrix_view);
    glm_mat4_identity(matrix_model);
    PlayerPose pose;
    player_pose_first_person(models, in, {0, 0, 0}, 1.0F, false, true, false, pose);
    playerdraw_pose(r, models, pose, view_frame(points, size));
    glm_mat4_identity(matrix_view);
    return render_read_pixels(0, 0, size, size);
}

// An opaque contact sheet of cells x rows views of `size` pixels, top row first.
struct ViewSheet {
    int size, columns, rows;
    std::vector<uint8_t> rgba;
    ViewSheet(int cell, int cols, int rws)
        : size(cell), columns(cols), rows(rws), rgba(size_t(cell) * cols * cell * rws * 4, 0) {}
    int width() const { return size * columns; }
    int height() const { return size * rows; }
    void put(int cell, const std::vector<uint8_t>& px) {
        const int cx = cell % columns, cy = cell / columns;
        for(int y = 0; y < size; y++)
            for(int x = 0; x < size; x++)
                for(int k = 0; k < 4; k++) {
                    // GL rows run bottom first; the sheet's top first. Cube
                    // quads carry alpha 0: the sheet is made opaque.
                    size_t to = ((size_t(cy) * size + (size - 1 - y)) * width() + size_t(cx) * size + x) * 4 + k;
                    rgba[to] = k == 3 ? 255 : px[(size_t(y) * size + x) * 4 + k];
                }
    }
};

// Sets up the GL state the model tests draw with, whatever earlier tests of
// the program left behind (fog, blending, the light's direction).
inline void view_setup() {
    meshbuffer_init();
    render_init();
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glDepthRange(0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float toward_viewer[4] = {0, 0, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, toward_viewer);
    if(!blank_texture.texture_id) {
        const uint8_t blank[4] = {0, 0, 0, 0};
        texture_create(blank_texture, 1, 1, blank);
    }
    Map empty;
    kv6_set_lighting(empty, nullptr, -1, -1, -1); // level 0.5, as in open air
}
