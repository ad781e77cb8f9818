// SPDX-License-Identifier: GPL-3.0-or-later
// Window size bounds: absurd configured sizes are cut to the monitor and GL
// limits or replaced by 800 x 600, and a real window opens with them.
#include "base/config.h"
#include "platform/window.h"
#include "platform/windowsize.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <unistd.h>

TEST(WindowSize, ConfiguredSizesAreBoundedToTheMonitorAndGl) {
    struct Case {
        int width, height;        // configured
        int monitor_w, monitor_h; // 0: unknown
        int want_w, want_h;
    };
    const Case cases[] = {
        {800, 600, 1920, 1080, 800, 600},
        {1920, 1080, 1920, 1080, 1920, 1080},
        {INT_MAX, INT_MAX, 1920, 1080, 1920, 1080},
        {100000, 600, 1280, 1024, 1280, 600},
        {-5, 600, 1920, 1080, 800, 600},
        {1024, -5, 1920, 1080, 1024, 600},
        {0, 0, 1920, 1080, 800, 600},
        {INT_MIN, INT_MIN, 1920, 1080, 800, 600},
        {INT_MAX, INT_MAX, 0, 0, WINDOW_MAX_SIDE, WINDOW_MAX_SIDE},
        {5000, 3000, 0, 0, 5000, 3000},
        {40000, 3000, 32768, 32768, WINDOW_MAX_SIDE, 3000},
        {1, 1, 1920, 1080, 1, 1},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " on " << c.monitor_w << " x "
                                        << c.monitor_h);
        const WindowSize s = window_size_bound(c.width, c.height, c.monitor_w, c.monitor_h);
        EXPECT_EQ(s.width, c.want_w);
        EXPECT_EQ(s.height, c.want_h);
    }
}

namespace {

// Opens the window with this configured size and exits 0 when it opened
// inside the monitor with the settings following its size, 3 otherwise.
void open_window_sized(int configured) {
    config_defaults(settings);
    config_reload_from("");
    settings.window_width = configured;
    settings.window_height = configured;
    window_create();
    int w = 0, h = 0, mode_w = 0, mode_h = 0;
    glfwGetWindowSize(window_handle(), &w, &h);
    window_monitor_size(mode_w, mode_h);
    const bool bounded =
        w > 0 && h > 0 && w <= mode_w && h <= mode_h && settings.window_width == w && settings.window_height == h;
    _exit(bounded ? 0 : 3);
}

} // namespace

TEST(WindowSize, AbsurdConfiguredSizeOpensABoundedWindow) {
    if(!getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    // In a child process of its own: a window is opened once per process.
    for(int configured : {INT_MAX, -5, 100000}) {
        SCOPED_TRACE(configured);
        EXPECT_EXIT(open_window_sized(configured), testing::ExitedWithCode(0), "");
    }
}
