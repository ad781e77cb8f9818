// SPDX-License-Identifier: GPL-3.0-or-later
// Test helpers of the render tests: a real hidden GLFW window with a current
// OpenGL context (Xvfb + llvmpipe here), pixel read-back and log capture.
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"

// One hidden 800 x 600 window for the whole test program (GLFW allows one
// library instance; windows are cheap but contexts are not).
inline GLFWwindow* render_test_window() {
    static GLFWwindow* window = [] {
        if(!glfwInit())
            return static_cast<GLFWwindow*>(nullptr);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        GLFWwindow* w = glfwCreateWindow(800, 600, "render test", nullptr, nullptr);
        if(!w)
            return w;
        glfwMakeContextCurrent(w);
        glewExperimental = GL_TRUE;
        glewInit();
        return w;
    }();
    return window;
}

// True when a display is named (DISPLAY or WAYLAND_DISPLAY set and not empty).
inline bool render_test_have_display() {
    for(const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if(value && *value)
            return true;
    }
    return false;
}

// Skips the test when no display is named (a test that runs a windowed program).
#define REQUIRE_DISPLAY()                                                                                              \
    do {                                                                                                               \
        if(!render_test_have_display())                                                                                \
            GTEST_SKIP() << "no display: run under xvfb-run -a -s \"-screen 0 1280x1024x24\"";                         \
    } while(0)

// Makes the test window's context current. Without any display the test is
// skipped (run the render tests under xvfb-run); with one named but no window
// opening, it fails.
#define REQUIRE_GL()                                                                                                   \
    do {                                                                                                               \
        if(!render_test_have_display())                                                                                \
            GTEST_SKIP() << "no display: run under xvfb-run -a -s \"-screen 0 1280x1024x24\"";                         \
        if(!render_test_window())                                                                                      \
            FAIL() << "no OpenGL window on the display";                                                               \
        glfwMakeContextCurrent(render_test_window());                                                                  \
    } while(0)

// Back-buffer pixels of the rectangle (x, y from the bottom-left), RGBA rows bottom first.
inline std::vector<uint8_t> render_read_pixels(int x, int y, int w, int h) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

inline std::array<uint8_t, 4> render_pixel(int x, int y) {
    auto p = render_read_pixels(x, y, 1, 1);
    return {p[0], p[1], p[2], p[3]};
}

// Routes the log into a file of its own and reads back what was written since.
class LogCapture {
  public:
    explicit LogCapture(const char* name) : path_(std::string(name) + ".log") {
        std::ofstream(path_, std::ios::trunc).close();
        log_open_file(path_.c_str());
    }
    std::string text() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }
    int count(const std::string& needle) const {
        std::string t = text();
        int n = 0;
        for(size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1))
            n++;
        return n;
    }

  private:
    std::string path_;
};
