// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmark helper: the hidden 800 x 600 OpenGL 1.1 window the drawing
// benchmarks share, with the client's fixed GL state and its fog texture.
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "render/meshbuffer.h"
#include "render/render.h"
#include "render/texture.h"

// Opens the window and makes its context current (no swap interval), then
// the mesh-buffer rule, the fixed state, the viewport and the fog texture.
// nullptr when there is no display.
inline GLFWwindow* bench_open_gl_window(const char* title) {
    if(!glfwInit())
        return nullptr;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    GLFWwindow* window = glfwCreateWindow(800, 600, title, nullptr, nullptr);
    if(!window)
        return nullptr;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
    glewExperimental = GL_TRUE;
    glewInit();
    meshbuffer_init();
    render_init();
    glViewport(0, 0, 800, 600);
    auto fog = texture_fog_pixels();
    texture_create(fog_texture, 512, 512, fog.data());
    texture_filter_linear(fog_texture.texture_id);
    return window;
}
