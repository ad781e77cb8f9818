// SPDX-License-Identifier: GPL-3.0-or-later
// Frame rendering: fixed GL state, the frame order, fog set-up and the 2D layer.
#include "render/render.h"

#include <cmath>
#include <mutex>
#include <shared_mutex>

#include <GL/glew.h>

#include "base/config.h"
#include "base/constants.h"
#include "render/chunkgrid.h"
#include "render/matrix.h"
#include "render/texture.h"
#include "render/uidraw.h"
#include "render/worldrender.h"
#include "sim/camera.h"
#include "world/map.h"

// Draws a frame in a fixed order: render_frame sets the clear colour, runs the world pass if the
// active screen wants one, then that screen's 3D hook, and the 2D layer last. render_world clears,
// sets camera and frustum, then runs the world stage and the after-world hook between
// render_fog_begin and render_fog_end. The matrices are shared globals that reach GL only through
// the upload calls, so code that changes one must upload it before drawing.
std::array<float, 4> fog_color = FOG_COLOR_DEFAULT;
bool world_pass = false;

namespace {

// Light 1 of the smooth fog: a narrow spot high above the camera whose
// negative ambient cancels the fog-coloured global ambient near the camera.
constexpr float smooth_fog_cutoff = 14.6304455F;
// 128 is the largest spot exponent GL accepts. At the cone's edge, cos(14.63 degrees) to the power
// 128 leaves about 0.015 of the light, so the clear area fades out without a visible rim.
constexpr float smooth_fog_exponent = 128.0F;
// With GL_EXP2 a fragment at distance 64 keeps exp(-(0.015 * 64)^2), about 0.4, of its own colour.
constexpr float smooth_fog_density = 0.015F;

// Beyond this distance from the origin on any axis (blocks) the camera is far
// outside the map.
constexpr float CAMERA_CELL_LIMIT = 4096.0F;

void world_stage(const Camera& camera, const RenderScene& scene) {
    glShadeModel(settings.ambient_occlusion ? GL_SMOOTH : GL_FLAT);
    matrix_upload();
    worldrender_chunks(camera);
    // Chunks get their smooth fog from light 1, so GL's own fog starts only after them, for the
    // objects that follow. render_fog_end switches it off.
    if(settings.smooth_fog) {
        glFogi(GL_FOG_MODE, GL_EXP2);
        glFogf(GL_FOG_DENSITY, smooth_fog_density);
        glFogfv(GL_FOG_COLOR, fog_color.data());
        glEnable(GL_FOG);
    }
    glShadeModel(GL_FLAT);
    const float half[4] = {0.5F, 0.5F, 0.5F, 1.0F};
    glLightfv(GL_LIGHT0, GL_AMBIENT, half);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, half);
    matrix_upload();
    // Particles, then tracers, then grenades.
    if(scene.draw_objects)
        scene.draw_objects();
    glm_mat4_identity(matrix_model);
    matrix_upload();
    // Only fragments at exactly the depth already stored pass, so the darkening lands on visible
    // block faces alone. This needs the same matrices as the chunk draw, hence the identity model
    // matrix above.
    glDepthFunc(GL_EQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if(scene.draw_damage)
        scene.draw_damage(); // the damaged-block darkening
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    matrix_upload();
    if(scene.draw_map_objects)
        scene.draw_map_objects(); // game-mode objects
}

bool camera_in_solid(const World& world, const Camera& camera) {
    // Only a camera over the map can be inside a block; this also keeps the
    // conversions to cells below within range.
    for(float c : camera.pos)
        if(!(std::fabs(c) <= CAMERA_CELL_LIMIT))
            return false;
    const int x = static_cast<int>(camera.pos[0]);
    const int y = static_cast<int>(camera.pos[1]);
    const int z = static_cast<int>(camera.pos[2]);
    std::shared_lock lock(world.lock);
    if(world.map.geometry.empty())
        return false;
    return mapstore_is_solid(world.map, x, z, game_y_to_store_z(y));
}

void projection_and_camera(const Camera& camera) {
    const float aspect = static_cast<float>(settings.window_width) / static_cast<float>(settings.window_height);
    glm_perspective(camera_fov_radians(camera, settings.camera_fov), aspect, 0.1F, settings.render_distance + 64.0F,
                    matrix_projection);
    matrix_upload_p();
    glm_mat4_identity(matrix_view);
    render_apply_camera(camera);
    glm_mat4_identity(matrix_model);
    matrix_upload();
    const float light[4] = {0.0F, -1.0F, 1.0F, 0.0F};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
}

void pass_2d(const RenderLayers& layers) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_MULTISAMPLE);
    glm_ortho(0.0F, static_cast<float>(settings.window_width), 0.0F, static_cast<float>(settings.window_height), -1.0F,
              1.0F, matrix_projection);
    glm_mat4_identity(matrix_view);
    glm_mat4_identity(matrix_model);
    matrix_upload();
    matrix_upload_p();
    if(layers.draw_2d) {
        const float sy = static_cast<float>(settings.window_height) / 600.0F;
        const float sx = static_cast<float>(settings.window_width) / 800.0F;
        if(!layers.ctx)
            layers.draw_2d(nullptr, sx, sy);
        else
            uidraw_frame(layers.ctx, {settings.window_width, settings.window_height, layers.draw_2d, layers.icons,
                                      &texture_ui_flags});
    }
    if(settings.multisamples >= 1)
        glEnable(GL_MULTISAMPLE);
}

} // namespace

void render_fog_begin(const Camera& camera) {
    const float rd = settings.render_distance;
    if(settings.smooth_fog) {
        // The light position and direction set below are transformed by the matrix GL holds, which
        // must be the view alone. The pop brings back the CPU copy, while GL keeps the identity
        // model matrix.
        matrix_push(matrix_model);
        glm_mat4_identity(matrix_model);
        matrix_upload();
        matrix_pop(matrix_model);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT1);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT, GL_DIFFUSE);
        const float ambient[4] = {fog_color[0], fog_color[1], fog_color[2], 1.0F};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        // At four render distances up, the cone is about 1.04 render distances wide in radius at
        // height 0: for rd = 128, a light at 512 covers a radius near 134.
        const float position[4] = {camera.pos[0], rd * 4.0F, camera.pos[2], 1.0F};
        const float direction[3] = {0.0F, -1.0F, 0.0F};
        const float diffuse[4] = {1.0F, 1.0F, 1.0F, 1.0F};
        // Where the spot factor is s, the two ambients add up to (1 - s) of the fog colour while
        // the diffuse light adds about s of the vertex colour. For s = 0.25 and fog red 0.5, 0.375
        // is left before the material's ambient factor.
        const float cancel[4] = {-fog_color[0], -fog_color[1], -fog_color[2], 1.0F};
        glLightfv(GL_LIGHT1, GL_POSITION, position);
        glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, direction);
        glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT1, GL_AMBIENT, cancel);
        glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, smooth_fog_cutoff);
        glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, smooth_fog_exponent);
        glNormal3f(0.0F, 1.0F, 0.0F);
        return;
    }
    // The fog texture lies centred on the camera with the render distance as its
    // radius; eye-linear planes given under view x identity act in world space.
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, fog_texture.texture_id);
    // GL_BLEND mixes by the texel: 0 keeps the fragment's colour, 1 replaces it with the fog
    // colour set here.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
    const float env[4] = {fog_color[0], fog_color[1], fog_color[2], 1.0F};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, env);
    // Beyond the render distance the bright edge texels must continue; the repeat wrap set at
    // upload would bring the clear centre back.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // For rd = 128 and camera x = 100, t is 0.5 at x = 100, 0 at x = -28 and 1 at x = 228.
    const float t_plane[4] = {1.0F / (2.0F * rd), 0.0F, 0.0F, 0.5F - camera.pos[0] / (2.0F * rd)};
    const float s_plane[4] = {0.0F, 0.0F, 1.0F / (2.0F * rd), 0.5F - camera.pos[2] / (2.0F * rd)};
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glTexGenfv(GL_T, GL_EYE_PLANE, t_plane);
    glTexGenfv(GL_S, GL_EYE_PLANE, s_plane);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glActiveTexture(GL_TEXTURE0);
}

void render_fog_end() {
    // settings.smooth_fog must still have the value render_fog_begin saw, or the other branch's
    // state stays enabled.
    if(settings.smooth_fog) {
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_LIGHT1);
        glDisable(GL_LIGHTING);
        const float ambient[4] = {0.2F, 0.2F, 0.2F, 1.0F};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        glDisable(GL_FOG);
        return;
    }
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
}

void render_init() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);
}

void render_apply_camera(const Camera& camera) {
    camera_view_matrix(camera, matrix_view);
}

void render_world(const RenderScene& scene) {
    glEnable(GL_DEPTH_TEST);
    glDepthRange(0.0, 1.0);
    if(scene.chunks)
        chunkgrid_apply_results(*scene.chunks);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const Camera& camera = *scene.camera;
    projection_and_camera(camera);
    frustum_extract();
    if(scene.map_loading)
        return;
    render_fog_begin(camera);
    world_pass = true;
    world_stage(camera, scene);
    world_pass = false;
    // The build cursor, the first-person view, every player slot and the
    // falling debris draw here.
    if(scene.draw_after_world)
        scene.draw_after_world();
    if(scene.world && camera_in_solid(*scene.world, camera))
        glClear(GL_COLOR_BUFFER_BIT);
    render_fog_end();
}

void render_frame(const RenderScene& scene, const RenderLayers& layers) {
    if(scene.map_loading)
        glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
    else
        glClearColor(fog_color[0], fog_color[1], fog_color[2], fog_color[3]);
    if(layers.world)
        render_world(scene);
    if(layers.draw_3d)
        layers.draw_3d();
    pass_2d(layers);
}

void render_read_pixels(int w, int h, uint8_t* out) {
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
}

void render_clear_color(float r, float g, float b) {
    glClearColor(r, g, b, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT);
}

UiStyleSizes render_ui_style_sizes(float sy) {
    // For sy = 1 this gives 5, 4, 24, 12 and 8. The first three shrink faster and reach 0 at sy =
    // 0.5.
    return UiStyleSizes{static_cast<int>(10.0F * sy - 5.0F), static_cast<int>(8.0F * sy - 4.0F),
                        static_cast<int>(48.0F * sy - 24.0F), static_cast<int>(12.0F * sy),
                        static_cast<int>(8.0F * sy)};
}

void render_flag_cell(int icon_id, float& u, float& v) {
    if(icon_id <= 63) {
        u = 0.0F;
        v = 0.9375F;
        return;
    }
    // Cells run 14 to a row: id 80 gives k = 16, column 2, row 1, so u = 0.140625 and v =
    // 0.046875.
    const int k = icon_id - 64;
    u = static_cast<float>(k % 14) * RENDER_FLAG_CELL_W;
    v = static_cast<float>(k / 14) * RENDER_FLAG_CELL_H;
}
