// SPDX-License-Identifier: GPL-3.0-or-later
// In-game frame benchmark: the client's own frame (render_frame of
// frameview_scene with the in-game screen record screen_ingame) on a generated
// map at 800 x 600, render distance 128, from the overview camera a client
// shows between joining and spawning (with its team menu), sixteen players, a
// CTF game and chat lines. Times the whole frame and the frame with one stage left
// out at a time (the 2D HUD, the 3D HUD, the map objects, the players and tool
// use, the effects) and the world alone, the frame and the world drawn without
// the chunk pass's batch flushes, all interleaved so that the summary's
// medians and differences come from one run under the same load; and the 2D
// pass alone, the world from the render bench's camera, and the full frame
// with the buffer swap. A last line
// prints a checksum of the full frame's pixels, so that two builds can be
// shown to draw the same picture. Needs a GL context: run under xvfb-run.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/channel.h"
#include "base/config.h"
#include "base/file.h"
#include "bench_args.h"
#include "bench_gl.h"
#include "bench_stats.h"
#include "client/app.h"
#include "client/chat.h"
#include "client/effects.h"
#include "client/frameview.h"
#include "client/gamestate.h"
#include "client/hud_ingame.h"
#include "client/network.h"
#include "model/modelset.h"
#include "platform/window.h"
#include "render/chunkgrid.h"
#include "render/font.h"
#include "render/render.h"
#include "render/texture.h"
#include "render/worldrender.h"
#include "sim/camera.h"
#include "sim/player.h"
#include "world/map.h"
#include "world/mapstore.h"
#include "bench_maps.h"

namespace {

// The client record of this file's suites: each test program file builds its own.
App app;

// The stages a variant leaves out (bit set: left out).
enum Stage : int {
    STAGE_HUD_2D = 1,
    STAGE_HUD_3D = 2,
    STAGE_MAP_OBJECTS = 4,
    STAGE_PLAYERS = 8,
    STAGE_EFFECTS = 16,
    STAGE_ALL = 31,
    // Not a stage: the world alone seen by a spectator camera at the overview
    // spot looking along the starting direction (the render bench's overview),
    // to pair the straight-down overview view with it.
    SPECTATOR_VIEW = 32,
    // Not a stage: the screen's 2D pass alone over the last picture (no world
    // pass, no 3D HUD), to time the HUD by itself with less noise.
    HUD_2D_ONLY = 64,
    // Not a stage: the full frame and then the buffer swap the client's loop
    // makes (the picture's copy to the X server under llvmpipe).
    WITH_SWAP = 128,
    // With HUD_2D_ONLY: a 2D pass that draws nothing, the fixed cost of a frame
    // without the world (matrices, the finish) for the 2D pass to be read against.
    EMPTY_2D = 256,
    // Not a stage: the chunk pass draws without flushing in batches (the
    // rasteriser starts only at the frame's end), paired with the default.
    NO_FLUSH = 512,
};

struct Variant {
    const char* name;
    int left_out;
};

constexpr std::array<Variant, 13> VARIANTS = {{
    {"full_frame", 0},
    {"full_no_flush", NO_FLUSH},
    {"no_hud_2d", STAGE_HUD_2D},
    {"no_hud_3d", STAGE_HUD_3D},
    {"no_map_objects", STAGE_MAP_OBJECTS},
    {"no_players", STAGE_PLAYERS},
    {"no_effects", STAGE_EFFECTS},
    {"world_only", STAGE_ALL},
    {"world_no_flush", STAGE_ALL | NO_FLUSH},
    {"world_spectator", STAGE_ALL | SPECTATOR_VIEW},
    {"hud_2d_only", STAGE_HUD_3D | HUD_2D_ONLY},
    {"full_and_swap", WITH_SWAP},
    {"empty_2d_only", STAGE_HUD_3D | HUD_2D_ONLY | EMPTY_2D},
}};

struct Bench {
    GLFWwindow* window = nullptr;
    bool ready = false;
    Screen screen{};
};

Bench bench;

// KORVID_BENCH_MAP=checker: the 3-D checker (every cell alternates solid and
// air along x, y and z) instead of the generated map; KORVID_BENCH_HIDE=0
// meshes every face of it (by default the faces of enclosed air are left out,
// as the client does).
bool load_checker_map() {
    const char* hide = std::getenv("KORVID_BENCH_HIDE");
    app.world.hide_enclosed_faces = !hide || std::atoi(hide) != 0;
    const std::vector<uint64_t> columns = bench_checker_columns();
    Map fresh;
    const auto color = [](const void*, uint32_t x, uint32_t y, uint32_t z) -> uint32_t {
        return 0x7F000000u | ((x * 7 + z * 13) & 0xFFu) << 16 | ((y * 5 + z * 3) & 0xFFu) << 8 | ((x ^ y) & 0xFFu);
    };
    if(mapstore_create_columns(fresh, 512, 512, 64, columns, color, nullptr) != 1)
        return false;
    map_replace(app.world, std::move(fresh));
    return true;
}

bool load_generated_map() {
    const char* which = std::getenv("KORVID_BENCH_MAP");
    if(which && std::string(which) == "checker")
        return load_checker_map();
    const std::string tool = std::string(KORVID_RUNTIME_DIR) + "/korvid-map";
    const std::string cmd = tool + " generate --seed 7 bench_frame_map.vxl > /dev/null";
    if(std::system(cmd.c_str()) != 0)
        return false;
    auto bytes = file_read_all("bench_frame_map.vxl");
    return bytes && map_load(app.world, bytes->data(), bytes->size()) == 1;
}

void load_assets() {
    char cwd[4096];
    if(getcwd(cwd, sizeof(cwd)) && chdir(KORVID_RUNTIME_DIR) == 0) {
        texture_init();
        font_init_from("fonts");
        modelset_load(app.models, "");
        if(chdir(cwd) != 0)
            std::perror("chdir");
    }
}

void mesh_all() {
    for(Chunk& chunk : chunk_grid) {
        const ChunkJob job{chunk.x, chunk.y, {}, false};
        channel_push(app.chunks.results,
                     chunk_mesh_job(app.world.map, &app.world.lock, job, false, false, &app.world.open_air));
        if(channel_count(app.chunks.results) >= 256)
            chunkgrid_apply_results(app.chunks);
    }
    chunkgrid_apply_results(app.chunks);
}

void add_player(int id, int8_t team, float x, float z) {
    Player& p = app.players.slot[static_cast<size_t>(id)];
    const std::string name = "player" + std::to_string(id);
    player_set_name(p, name.c_str());
    p.connected = 1;
    p.alive = 1;
    p.team = team;
    p.score = id * 3 % 17;
    p.pos = Vec3{x, 30.0F, z};
    p.orientation = Vec3{0.0F, 0.0F, 1.0F};
    p.held_tool = TOOL_GUN;
}

// The records a client holds after joining a CTF server: teams, sixteen
// players spread over the map, a chat and a kill line.
void fill_game() {
    GameState& game = app.game;
    game = GameState{};
    game.teams[0] = {"Blue", 40, 90, 220};
    game.teams[1] = {"Green", 40, 190, 60};
    game.mode = GAME_MODE_CTF;
    game.ctf.capture_limit = 10;
    game.ctf.scores = {2, 5};
    game.ctf.base[0] = {100.0F, 256.0F, 30.0F};
    game.ctf.base[1] = {412.0F, 256.0F, 30.0F};
    game.ctf.intel[0] = {0, 120.0F, 250.0F, 30.0F};
    game.ctf.intel[1] = {0, 390.0F, 262.0F, 30.0F};
    game.local.ammo = 8;
    game.local.ammo_reserve = 48;
    app.players = Players{};
    app.players.local_player_id = 0;
    for(int i = 0; i < 16; i++)
        add_player(i, static_cast<int8_t>(i % 2), 150.0F + 14.0F * static_cast<float>(i), 200.0F + 9.0F * (i % 5));
    app.network = Network{};
    app.network.connected = true;
    app.network.joined = false; // not spawned yet: the overview
    app.hud = HudIngame{};
    game.team_menu_open = true; // as the state data leaves it: the overview shows the team menu
    app.chat = Chat{};
    chat_list_add(app.chat.lines, "player1: follow me to the tower", 0xFFFFFF, 99.0F);
    chat_list_add(app.chat.killfeed, "player1 killed player2 (Rifle)", 0xDC5A28, 98.0F);
    fog_color = FOG_COLOR_DEFAULT;
    Camera& cam = app.camera;
    cam = Camera{};
    cam.mode = CAMERAMODE_OVERVIEW;
    cam.pos[0] = 256.0F; // where the overview camera holds
    cam.pos[1] = 79.0F;
    cam.pos[2] = 256.0F;
}

bool open_bench() {
    if(bench.ready)
        return true;
    config_defaults(settings);
    settings.window_width = 800;
    settings.window_height = 600;
    settings.render_distance = 128.0F;
    bench.window = bench_open_gl_window("frame bench");
    if(!bench.window)
        return false;
    load_assets();
    if(!load_generated_map())
        return false;
    chunk_setup(app.chunks);
    chunk_grid_setup();
    mesh_all();
    fill_game();
    bench.ready = true;
    return true;
}

// The frame the client's loop draws, less the stages in `left_out`.
void draw_frame(int left_out) {
    bench.screen = screen_ingame;
    if(left_out & STAGE_HUD_2D)
        bench.screen.render_2D = nullptr;
    if(left_out & STAGE_HUD_3D)
        bench.screen.render_3D = nullptr;
    if(left_out & HUD_2D_ONLY)
        bench.screen.render_world = false;
    if(left_out & EMPTY_2D)
        bench.screen.render_2D = [](App&, mu_Context*, float, float) {};
    app.screen = &bench.screen;
    RenderScene scene = frameview_scene(app, false);
    if(left_out & STAGE_MAP_OBJECTS)
        scene.draw_map_objects = {};
    if(left_out & STAGE_PLAYERS)
        scene.draw_after_world = {};
    if(left_out & STAGE_EFFECTS) {
        scene.draw_objects = {};
        scene.draw_damage = {};
    }
    const int32_t mode = app.camera.mode;
    if(left_out & SPECTATOR_VIEW)
        app.camera.mode = CAMERAMODE_SPECTATOR;
    worldrender_set_flush_batch(left_out & NO_FLUSH ? 0 : WORLDRENDER_FLUSH_BATCH);
    render_frame(scene, frameview_layers(app));
    worldrender_set_flush_batch(WORLDRENDER_FLUSH_BATCH);
    if(left_out & WITH_SWAP)
        glfwSwapBuffers(bench.window);
    glFinish();
    app.camera.mode = mode;
}

// Seconds per iteration of each repetition, by variant name.
std::vector<std::pair<std::string, double>> timings;

void BM_InGameFrame(benchmark::State& state) {
    if(!open_bench()) {
        state.SkipWithError("no GL window or no generated map (run under xvfb-run after building korvid-map)");
        return;
    }
    const int left_out = static_cast<int>(state.range(0));
    for(auto _ : state)
        draw_frame(left_out);
    if(left_out & HUD_2D_ONLY)
        return; // no world pass: the stats are the last frame's
    const WorldRenderStats stats = worldrender_stats();
    state.counters["chunks_drawn"] = stats.chunks;
    state.counters["quads_per_frame"] = static_cast<double>(stats.quads);
}

class TimingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for(const Run& r : runs) {
            if(r.error_occurred || r.run_type != Run::RT_Iteration)
                continue;
            const std::string& a = r.run_name.args;
            const int left_out = std::atoi(a.substr(a.find(':') + 1).c_str());
            for(const Variant& v : VARIANTS)
                if(v.left_out == left_out)
                    timings.emplace_back(v.name,
                                         r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit));
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

double median_of(const std::string& name) {
    std::vector<double> v;
    for(const auto& [n, t] : timings)
        if(n == name)
            v.push_back(t);
    return bench_median(v);
}

// FNV-1a over the RGB bytes of the full frame (with `left_out` NO_FLUSH: drawn without flushing in batches).
uint64_t frame_checksum(int left_out) {
    draw_frame(left_out);
    std::vector<uint8_t> pixels(800 * 600 * 4);
    render_read_pixels(800, 600, pixels.data());
    uint64_t h = 1469598103934665603ULL;
    for(size_t i = 0; i < pixels.size(); i++)
        if(i % 4 != 3) {
            h ^= pixels[i];
            h *= 1099511628211ULL;
        }
    return h;
}

} // namespace

BENCHMARK(BM_InGameFrame)
    ->ArgName("left_out")
    ->Arg(0)
    ->Arg(STAGE_HUD_2D)
    ->Arg(STAGE_HUD_3D)
    ->Arg(STAGE_MAP_OBJECTS)
    ->Arg(STAGE_PLAYERS)
    ->Arg(STAGE_EFFECTS)
    ->Arg(NO_FLUSH)
    ->Arg(STAGE_ALL)
    ->Arg(STAGE_ALL | NO_FLUSH)
    ->Arg(STAGE_ALL | SPECTATOR_VIEW)
    ->Arg(STAGE_HUD_3D | HUD_2D_ONLY)
    ->Arg(WITH_SWAP)
    ->Arg(STAGE_HUD_3D | HUD_2D_ONLY | EMPTY_2D)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();

int main(int argc, char** argv) {
    if(!bench_initialize(argc, argv, 5))
        return 1;
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n== in-game frame summary (medians over repetitions, overview camera) ==\n");
    const double full = median_of("full_frame");
    for(const Variant& v : VARIANTS) {
        const double t = median_of(v.name);
        std::printf("%-16s %7.2f ms", v.name, t * 1e3);
        if(v.left_out != 0 && v.left_out <= STAGE_ALL && full > 0.0)
            std::printf("   the stages left out cost %6.2f ms", (full - t) * 1e3);
        std::printf("\n");
    }
    const double unflushed = median_of("full_no_flush");
    if(full > 0.0 && unflushed > 0.0)
        std::printf("flushing the chunk pass in batches of %u quads: %.2f ms a frame saved (%.2fx)\n",
                    WORLDRENDER_FLUSH_BATCH, (unflushed - full) * 1e3, full / unflushed);
    if(bench.ready) {
        const uint64_t batched = frame_checksum(0), whole = frame_checksum(NO_FLUSH);
        std::printf("full frame pixel checksum: %016llx (without the batch flushes: %016llx, %s)\n",
                    static_cast<unsigned long long>(batched), static_cast<unsigned long long>(whole),
                    batched == whole ? "the same" : "DIFFERENT");
    }
    return 0;
}
