// SPDX-License-Identifier: GPL-3.0-or-later
// The real window under a virtual X server: size changes reaching settings,
// full screen and back, key names, clipboard paste and screenshots.
#include "base/config.h"
#include "base/file.h"
#include "base/log.h"
#include "client/app.h"
#include "client/chat.h"
#include "client/input.h"
#include "client/keys.h"
#include "client/screens.h"
#include "client/userdirs.h"
#include "microui/microui.h"
#include "platform/window.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <lodepng.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The client record of this file's suites: each test program file builds its own.
App app;

// Polls events until `done` holds or about three seconds passed.
template <class Done>
bool pump_until(Done done) {
    // The steady clock keeps changes to the system time from stretching or cutting the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while(std::chrono::steady_clock::now() < end) {
        // GLFW runs its callbacks from inside this call, so polling has to come before `done`;
        // without it, settings fed by a callback would not change while waiting.
        glfwPollEvents();
        if(done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class Window : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if(!getenv("DISPLAY"))
            return;
        config_defaults(settings);
        config_reload_from("");
        input_install(app);
        window_create();
        screen_change(app, &screen_serverlist);
    }
    void SetUp() override {
        if(!window_handle())
            GTEST_SKIP() << "no X display";
    }
};

} // namespace

TEST_F(Window, ResizeReachesSettingsThroughTheFramebufferCallback) {
    glfwSetWindowSize(window_handle(), 640, 480);
    EXPECT_TRUE(pump_until([] { return settings.window_width == 640 && settings.window_height == 480; }))
        << settings.window_width << " x " << settings.window_height;
    GLint viewport[4];
    // GL_VIEWPORT returns x, y, width and height in that order, so the size sits at indices 2 and
    // 3.
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 640);
    EXPECT_EQ(viewport[3], 480);
    // The suite shares one window, so it goes back to 800 x 600 for the tests that follow.
    glfwSetWindowSize(window_handle(), 800, 600);
    EXPECT_TRUE(pump_until([] { return settings.window_width == 800; }));
}

TEST_F(Window, FullscreenAndBackTo800x600) {
    int mode_w, mode_h;
    window_monitor_size(mode_w, mode_h);
    ASSERT_GT(mode_w, 0);
    settings.fullscreen = 0;
    keys(app, ACTION_FULLSCREEN, WINDOW_PRESS, 0);
    EXPECT_EQ(settings.fullscreen, 1);
    EXPECT_TRUE(pump_until([&] { return settings.window_width == mode_w && settings.window_height == mode_h; }))
        << settings.window_width << " x " << settings.window_height;
    EXPECT_NE(glfwGetWindowMonitor(window_handle()), nullptr);
    keys(app, ACTION_FULLSCREEN, WINDOW_RELEASE, 0);

    keys(app, ACTION_FULLSCREEN, WINDOW_PRESS, 0);
    EXPECT_EQ(settings.fullscreen, 0);
    EXPECT_TRUE(pump_until([] { return settings.window_width == 800 && settings.window_height == 600; }))
        << settings.window_width << " x " << settings.window_height;
    EXPECT_EQ(glfwGetWindowMonitor(window_handle()), nullptr);
    keys(app, ACTION_FULLSCREEN, WINDOW_RELEASE, 0);
}

TEST_F(Window, KeyNamesWithReadableFallbacks) {
    struct Case {
        int key;
        const char* name;
    };
    // GLFW_KEY_UNKNOWN is -1, so both it and the out-of-range 99999 show the fallback of "Key "
    // and the number.
    const Case cases[] = {
        {GLFW_KEY_A, "a"},         {GLFW_KEY_F5, "F5"},    {GLFW_KEY_LEFT_SHIFT, "Left Shift"},
        {GLFW_KEY_ENTER, "Enter"}, {GLFW_KEY_KP_ADD, "+"}, {GLFW_KEY_UNKNOWN, "Key -1"},
        {99999, "Key 99999"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::string name = window_keyname(c.key);
        EXPECT_EQ(name, c.name);
        EXPECT_LE(name.size(), 31U);
    }
}

TEST_F(Window, CtrlVPastesTheClipboardIntoTheUiContext) {
    auto ctx = std::make_unique<mu_Context>();
    Screen screen;
    screen.ctx = ctx.get();
    screen_change(app, &screen);
    glfwSetClipboardString(window_handle(), "pasted text");
    keys(app, ACTION_PASTE, WINDOW_PRESS, 0);
    EXPECT_STREQ(ctx->input_text.data(), "") << "no ctrl: nothing pasted";
    keys(app, ACTION_PASTE, WINDOW_RELEASE, 0);
    keys(app, ACTION_PASTE, WINDOW_PRESS, 2);
    EXPECT_STREQ(ctx->input_text.data(), "pasted text");
    EXPECT_EQ(key_state[ACTION_PASTE], 1);
    keys(app, ACTION_PASTE, WINDOW_RELEASE, 2);
    screen_change(app, &screen_ingame);
}

TEST_F(Window, SavesNameWhereTheFileIsOrWhatFailed) {
    // F5 and F9 into a folder, and into a "folder" that is a plain file (a
    // failed write; root ignores read-only modes): the chat line and the log
    // name the absolute path, and a failure says why and is an ERROR.
    namespace fs = std::filesystem;
    const std::string log_path = "saves.log";
    ASSERT_TRUE(log_open_file(log_path.c_str()));
    fs::create_directory("saved_here");
    ASSERT_TRUE(file_write_atomic("not_a_folder", std::span<const uint8_t>()));
    const UserDirs kept = app.dirs;
    const std::string cwd = fs::current_path().string();
    struct Case {
        const char* what;
        const char* dir;
        bool saved;
        std::string line; // the chat line up to the file name
    };
    const Case cases[] = {
        {"screenshot", "saved_here", true, "Saved screenshot as " + cwd + "/saved_here/"},
        {"map", "saved_here", true, "Saved map as " + cwd + "/saved_here/"},
        {"screenshot", "not_a_folder", false, "Could not save screenshot as " + cwd + "/not_a_folder/"},
        {"map", "not_a_folder", false, "Could not save map as " + cwd + "/not_a_folder/"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " in " + c.dir);
        app.dirs.screenshot_dir = c.dir;
        app.dirs.map_dir = c.dir;
        const bool shot = std::string(c.what) == "screenshot";
        EXPECT_EQ(shot ? keys_screenshot(app) : keys_save_map(app), c.saved);
        const std::string line = app.chat.lines[0].text;
        EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
        const std::string file = line.substr(line.find(cwd), line.find(shot ? ".png" : ".vxl") + 4 - line.find(cwd));
        EXPECT_EQ(fs::is_regular_file(file), c.saved) << file;
        if(!c.saved) {
            EXPECT_TRUE(line.ends_with(": Not a directory")) << line;
        }
    }
    app.dirs = kept;
    auto log = file_read_all(log_path.c_str());
    ASSERT_TRUE(log.has_value());
    const std::string text(log->begin(), log->end());
    EXPECT_NE(text.find("ERROR keys.cpp"), std::string::npos) << text;
    EXPECT_NE(text.find("Could not save map as " + cwd + "/not_a_folder/"), std::string::npos) << text;
    EXPECT_NE(text.find("Saved map as " + cwd + "/saved_here/"), std::string::npos) << text;
}

TEST_F(Window, ScreenshotIsATopDownOpaquePngOfTheWindowSize) {
    mkdir("screenshots", 0755);
    ASSERT_TRUE(pump_until([] { return settings.window_width == 800 && settings.window_height == 600; }));
    // Bottom half red, top half blue, alpha 0 in the framebuffer.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0F, 0.0F, 1.0F, 0.0F);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 800, 300);
    glClearColor(1.0F, 0.0F, 0.0F, 0.0F);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    long before = static_cast<long>(time(nullptr));
    ASSERT_TRUE(keys_screenshot(app));
    long after = static_cast<long>(time(nullptr));
    std::string path;
    for(long t = before; t <= after; t++) {
        std::string p = "screenshots/" + std::to_string(t) + ".png";
        struct stat st;
        if(stat(p.c_str(), &st) == 0)
            path = p;
    }
    ASSERT_FALSE(path.empty());
    std::vector<unsigned char> image;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng::decode(image, w, h, path), 0U);
    EXPECT_EQ(w, 800U);
    EXPECT_EQ(h, 600U);
    auto pixel = [&](unsigned x, unsigned y) { return &image[(static_cast<size_t>(y) * w + x) * 4]; };
    const unsigned char* top = pixel(400, 10);
    const unsigned char* bottom = pixel(400, 590);
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(top[2], 255);
    EXPECT_EQ(top[3], 255);
    EXPECT_EQ(bottom[0], 255);
    EXPECT_EQ(bottom[2], 0);
    EXPECT_EQ(bottom[3], 255);
}

TEST_F(Window, MultisamplesFollowWhatTheDriverOffers) {
    // A new window asking for far more samples than any driver has: the
    // setting becomes what the framebuffer really got, with a WARN.
    const std::string log_path = "multisamples.log";
    ASSERT_TRUE(log_open_file(log_path.c_str()));
#if defined(__SANITIZE_ADDRESS__)
    // Ending the window library unloads the GL driver, whose process-lifetime
    // allocations then lose the library name the suppressions know them by:
    // leaks are checked here, before that, and not again at exit.
    __lsan_do_leak_check();
#endif
    window_terminate();
    settings.multisamples = 4096;
    window_create();
    ASSERT_NE(window_handle(), nullptr);
    GLint samples = -1;
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(settings.multisamples, samples);
    EXPECT_LT(settings.multisamples, 4096);
    auto log = file_read_all(log_path.c_str());
    ASSERT_TRUE(log.has_value());
    const std::string text(log->begin(), log->end());
    EXPECT_NE(text.find("WARN  window.cpp"), std::string::npos) << text;
    const std::string said = samples > 0
                                 ? "Multisamples 4096 are more than the driver offers, using " + std::to_string(samples)
                                 : std::string("Multisamples 4096: the driver offers no multisampling, it stays off");
    EXPECT_NE(text.find(said), std::string::npos) << text;
    // The window the other tests expect.
    window_terminate();
    config_defaults(settings);
    config_reload_from("");
    window_create();
    screen_change(app, &screen_serverlist);
}
