// SPDX-License-Identifier: GPL-3.0-or-later
// Model drawing: lazy GPU geometry (cubes or points), the lit draw with the
// team colour, the point-mode shader, the model light and release.
#include "render/kv6draw.h"

#include <GL/glew.h>

#include <cmath>

#include "base/config.h"
#include "base/log.h"
#include "model/kv6build.h"
#include "render/matrix.h"
#include "render/meshbuffer.h"
#include "render/render.h"
#include "render/tesselator_draw.h"
#include "render/texture.h"

namespace {

// The size uniform is the point size at clip w = 1, so dividing by w shrinks distant points. Light
// d runs from 0.5 for a face turned away to 1.0 for one facing L, so no voxel goes fully dark. The
// normal is transformed with w = 0 to leave out the model's translation. Fog uses horizontal
// distance only: with dist_factor 1/128 a point 64 units away is half fog, and from 128 units on
// it is all fog; a factor of 0 turns fog off.
const char* const POINT_VERTEX_SHADER = R"(#version 120
uniform float size;
uniform vec3 fog;
uniform vec3 camera;
uniform mat4 model;
uniform float dist_factor;
void main() {
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    float dist = length((model * gl_Vertex).xz - camera.xz) * dist_factor;
    vec3 N = normalize((model * vec4(gl_Normal, 0.0)).xyz);
    vec3 L = normalize(vec3(0.0, -1.0, 1.0));
    float d = clamp(dot(N, L), 0.0, 1.0) * 0.5 + 0.5;
    gl_FrontColor = mix(vec4(d, d, d, 1.0) * gl_Color, vec4(fog, 1.0), min(dist, 1.0));
    gl_PointSize = size / gl_Position.w;
}
)";

const char* const POINT_FRAGMENT_SHADER = R"(#version 120
void main() {
    gl_FragColor = gl_Color;
}
)";

// Returns 0 after logging when compilation fails; the shader object is already deleted then, so
// the caller has nothing to clean up for it.
GLuint kv6_compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if(!ok) {
        char info[512] = {0};
        glGetShaderInfoLog(shader, sizeof(info) - 1, nullptr, info);
        log_error("Model point shader does not compile: %s", info);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Creates model_point_shader once; on failure points draw through fixed function.
void kv6_create_program(Kv6Renderer& r) {
    // A failed attempt is remembered and not repeated for each model built. A context of major
    // version 1 returns here before any shader entry point is called, and without setting
    // program_failed.
    if(r.program || r.program_failed || !meshbuffer_gl_above_1())
        return;
    GLuint vs = kv6_compile(GL_VERTEX_SHADER, POINT_VERTEX_SHADER);
    GLuint fs = kv6_compile(GL_FRAGMENT_SHADER, POINT_FRAGMENT_SHADER);
    GLuint program = 0;
    // Linking needs both stages. If either is 0, program stays 0 and control falls through to the
    // shared failure path below.
    if(vs && fs) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if(!ok) {
            log_error("Model point shader does not link");
            glDeleteProgram(program);
            program = 0;
        }
    }
    // For a linked program this only marks the shader for deletion, and GL frees it together with
    // the program. After a failure it is freed at once.
    if(vs)
        glDeleteShader(vs);
    if(fs)
        glDeleteShader(fs);
    if(!program) {
        r.program_failed = true;
        return;
    }
    // Stored only after a successful link, because kv6_draw_points takes a nonzero program as its
    // signal to use the shader and these uniform locations.
    r.program = program;
    r.u_size = glGetUniformLocation(program, "size");
    r.u_fog = glGetUniformLocation(program, "fog");
    r.u_camera = glGetUniformLocation(program, "camera");
    r.u_model = glGetUniformLocation(program, "model");
    r.u_dist_factor = glGetUniformLocation(program, "dist_factor");
}

void kv6_build_cube_mesh(Kv6Gpu& gpu, const Kv6Model& model, bool greedy) {
    Tesselator own{}, team{};
    tesselator_create(own, VERTEX_INT, 1);
    tesselator_create(team, VERTEX_INT, 1);
    meshbuffer_create(gpu.mesh, true, true);
    meshbuffer_create(gpu.mesh_team, true, true);
    kv6_build_cubes(model, greedy, own, team);
    tesselator_upload(own, gpu.mesh);
    tesselator_upload(team, gpu.mesh_team);
    tesselator_free(own);
    tesselator_free(team);
}

void kv6_build_point_mesh(Kv6Renderer& r, Kv6Gpu& gpu, const Kv6Model& model) {
    Kv6PointMeshes p = kv6_build_points(model);
    const bool own_colors = !model.colorize;
    meshbuffer_create(gpu.mesh, true, own_colors);
    meshbuffer_create(gpu.mesh_team, true, false);
    meshbuffer_upload(gpu.mesh, p.own.count(), VERTEX_POINTS, own_colors ? p.own.colors.data() : nullptr,
                      p.own.positions.data(), p.own.normals.data());
    meshbuffer_upload(gpu.mesh_team, p.team.count(), VERTEX_POINTS, nullptr, p.team.positions.data(),
                      p.team.normals.data());
    kv6_create_program(r);
}

void kv6_draw_cubes(const Kv6Gpu& gpu, const Kv6Model& model, const std::array<uint8_t, 3>& team) {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_NORMALIZE);
    // The constant environment colour times the lit vertex colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
    glBindTexture(GL_TEXTURE_2D, blank_texture.texture_id);
    if(model.colorize) {
        glEnable(GL_TEXTURE_2D);
        const float tint[4] = {model.tint[0], model.tint[1], model.tint[2], 1};
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, tint);
    }
    matrix_push(matrix_model);
    glm_scale_uni(matrix_model, model.scale);
    vec3 pivot = {-model.pivot_x, -model.pivot_z, -model.pivot_y};
    glm_translate(matrix_model, pivot);
    matrix_upload();
    meshbuffer_draw(gpu.mesh, VERTEX_INT);
    glEnable(GL_TEXTURE_2D);
    const float team_color[4] = {team[0] / 255.0F, team[1] / 255.0F, team[2] / 255.0F, 1};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, team_color);
    meshbuffer_draw(gpu.mesh_team, VERTEX_INT);
    matrix_pop(matrix_model);
    matrix_upload();
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_NORMALIZE);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
}

// Point size in pixels: the screen's pixels per unit at distance 1 (from the
// projection's focal length) times 1.414 voxel diagonals, the scale and the
// model matrix's mean row length.
float kv6_point_size(const Kv6Model& model, const Kv6DrawFrame& frame) {
    // With a height of 600 and a focal entry of 1.0 this is 300 pixels per unit. A scale of 0.1
    // and an unscaled model matrix then give 300 * 1.414 * 0.1 = 42.4 pixels at distance 1, and
    // about 4.2 at distance 10.
    const float pixels = frame.viewport_height * matrix_projection[1][1] / 2.0F;
    float rows = 0;
    // cglm stores columns first, so fixing i and varying the first index walks one row. Column 3,
    // the translation, is left out because it does not affect size.
    for(int i = 0; i < 3; i++)
        rows += std::sqrt(matrix_model[0][i] * matrix_model[0][i] + matrix_model[1][i] * matrix_model[1][i] +
                          matrix_model[2][i] * matrix_model[2][i]);
    return pixels * 1.414F * model.scale * rows / 3.0F;
}

void kv6_draw_points(const Kv6Renderer& r, const Kv6Gpu& gpu, const Kv6Model& model, const std::array<uint8_t, 3>& team,
                     const Kv6DrawFrame& frame) {
    const float size = kv6_point_size(model, frame);
    const bool shader = r.program != 0;
    matrix_upload();
    if(frame.multisample)
        glDisable(GL_MULTISAMPLE);
    if(shader) {
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
        glUseProgram(r.program);
        glUniform1f(r.u_dist_factor, frame.dist_factor);
        glUniform1f(r.u_size, size);
        glUniform3f(r.u_fog, frame.fog[0], frame.fog[1], frame.fog[2]);
        glUniform3f(r.u_camera, frame.camera[0], frame.camera[1], frame.camera[2]);
        glUniformMatrix4fv(r.u_model, 1, GL_FALSE, &matrix_model[0][0]);
    } else {
        const float attenuation[3] = {0, 0, 1};
        if(glPointParameterfv) // OpenGL 1.4; older contexts keep fixed-size points
            glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
        glPointSize(size);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
        glEnable(GL_NORMALIZE);
    }
    if(model.colorize)
        glColor3f(model.tint[0], model.tint[1], model.tint[2]);
    meshbuffer_draw(gpu.mesh, VERTEX_POINTS);
    glColor3ub(team[0], team[1], team[2]);
    meshbuffer_draw(gpu.mesh_team, VERTEX_POINTS);
    if(frame.multisample)
        glEnable(GL_MULTISAMPLE);
    if(shader) {
        glUseProgram(0);
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    } else {
        glDisable(GL_NORMALIZE);
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_LIGHT0);
        glDisable(GL_LIGHTING);
    }
}

void kv6_gpu_destroy(Kv6Gpu& gpu) {
    meshbuffer_destroy(gpu.mesh);
    meshbuffer_destroy(gpu.mesh_team);
}

} // namespace

Kv6DrawFrame kv6_draw_frame_current(const float camera_pos[3], const std::array<uint32_t, 2>& team_colors) {
    Kv6DrawFrame f;
    f.points = settings.voxlap_models != 0;
    f.greedy = settings.greedy_meshing != 0;
    f.multisample = settings.multisamples != 0;
    // A zero or negative render distance, or drawing outside the world pass, gives 0 and so no
    // fog, and also avoids dividing by zero.
    f.dist_factor = world_pass && settings.render_distance > 0 ? 1.0F / settings.render_distance : 0.0F;
    f.fog = {fog_color[0], fog_color[1], fog_color[2]};
    f.camera = {camera_pos[0], camera_pos[1], camera_pos[2]};
    f.viewport_height = static_cast<float>(settings.window_height);
    f.team_colors = team_colors;
    return f;
}

void kv6_render(Kv6Renderer& renderer, const Kv6Model& model, int team_index, const Kv6DrawFrame& frame) {
    if(model.voxel_count == 0 || model.voxels.empty())
        return;
    // Geometry of the other mode (the settings changed without a release)
    // would be drawn with the wrong vertex layout: build it anew.
    auto found = renderer.meshes.find(&model);
    if(found != renderer.meshes.end() && found->second.points != frame.points) {
        kv6_gpu_destroy(found->second);
        renderer.meshes.erase(found);
        found = renderer.meshes.end();
    }
    if(found == renderer.meshes.end()) {
        Kv6Gpu gpu;
        if(frame.points)
            kv6_build_point_mesh(renderer, gpu, model);
        else
            kv6_build_cube_mesh(gpu, model, frame.greedy);
        gpu.points = frame.points;
        found = renderer.meshes.emplace(&model, gpu).first;
    }
    const std::array<uint8_t, 3> team = kv6_team_rgb(team_index == -1 ? 2 : team_index, frame.team_colors);
    if(frame.points)
        kv6_draw_points(renderer, found->second, model, team, frame);
    else
        kv6_draw_cubes(found->second, model, team);
}

const Kv6Gpu* kv6_gpu(const Kv6Renderer& renderer, const Kv6Model& model) {
    auto found = renderer.meshes.find(&model);
    return found == renderer.meshes.end() ? nullptr : &found->second;
}

// The values stay in GL state, so call this before kv6_render. Cubes and fixed-function points use
// them; the point shader has its own fixed light direction and never reads light 0.
void kv6_set_lighting(const Map& map, std::shared_mutex* lock, int x, int y, int z) {
    const float level = kv6_light_level(map, lock, x, y, z);
    const float color[4] = {level, level, level, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, color);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, color);
}

void kv6_release(Kv6Renderer& renderer, const Kv6Model& model) {
    auto found = renderer.meshes.find(&model);
    if(found == renderer.meshes.end())
        return;
    kv6_gpu_destroy(found->second);
    renderer.meshes.erase(found);
}

void kv6_release_all(Kv6Renderer& renderer) {
    for(auto& [model, gpu] : renderer.meshes)
        kv6_gpu_destroy(gpu);
    renderer.meshes.clear();
}

void kv6_renderer_destroy(Kv6Renderer& renderer) {
    kv6_release_all(renderer);
    if(renderer.program)
        glDeleteProgram(renderer.program);
    renderer = Kv6Renderer{};
}
