// SPDX-License-Identifier: GPL-3.0-or-later
// Server browser benchmark: one browser frame at 800 x 600 with 4,096 servers
// listed (the toolkit build of every row under the list lock and the drawing
// of the visible ones; goal: under 2 ms of CPU), against the same frame with
// a filter that hides every row, so that the cost per listed row shows as the
// ratio of the two medians. Needs a GL context: run under xvfb-run.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>

#include "base/config.h"
#include "client/app.h"
#include "client/serverlist.h"
#include "client/serverlist_frame.h"
#include "platform/window.h"
#include "render/font.h"
#include "render/texture.h"
#include "render/uidraw.h"
#include "services/services.h"

namespace {

// The client record of this file's suites: each test program file builds its own.
App app;

bool setup() {
    static bool ready = [] {
        if(chdir(KORVID_RUNTIME_DIR) != 0 || !glfwInit())
            return false;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        GLFWwindow* w = glfwCreateWindow(800, 600, "bench menus", nullptr, nullptr);
        if(!w)
            return false;
        glfwMakeContextCurrent(w);
        glewExperimental = GL_TRUE;
        glewInit();
        config_defaults(settings);
        font_init();
        texture_init();
        menus_create_contexts(app.menus, 600);
        // The screen is made active without its opening, so that no fetch starts.
        app.screen = &screen_serverlist;
        ServerList& list = app.services.list;
        std::lock_guard lock(list.lock);
        list.entries.resize(4096);
        const char* countries[] = {"DE", "US", "LAN", "ZZ", "FR"};
        for(size_t i = 0; i < list.entries.size(); i++) {
            ServerEntry& e = list.entries[i];
            char text[64];
            snprintf(text, sizeof text, "Server number %zu", i);
            serverlist_copy_text(e.name, text);
            snprintf(text, sizeof text, "zev://127.0.0.1:%zu", 20000 + i);
            serverlist_copy_text(e.identifier, text);
            serverlist_copy_text(e.map, i % 2 ? "hallway" : "arena");
            serverlist_copy_text(e.game_mode, i % 3 ? "ctf" : "tc");
            serverlist_copy_text(e.country, countries[i % 5]);
            e.players_current = static_cast<int>(i % 33);
            e.players_max = 32;
            e.ping = static_cast<int>(i % 300) - 1;
        }
        return true;
    }();
    return ready;
}

void browser_frame(benchmark::State& state, const char* filter) {
    if(!setup()) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    mu_Context* ctx = screen_serverlist.ctx;
    for(auto _ : state) {
        serverlist_copy_text(app.menus.browser.address, filter);
        uidraw_frame(ctx,
                     {800, 600, [](mu_Context* c, float sx, float sy) { screen_serverlist.render_2D(app, c, sx, sy); },
                      [](int id, bool* square) { return screen_serverlist.ui_images(app, id, square); },
                      &texture_ui_flags});
        glFinish();
    }
}

void BM_BrowserFrame4096(benchmark::State& state) {
    browser_frame(state, "");
}
BENCHMARK(BM_BrowserFrame4096)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BrowserFrameNoRowShown(benchmark::State& state) {
    browser_frame(state, "no such server");
}
BENCHMARK(BM_BrowserFrameNoRowShown)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
