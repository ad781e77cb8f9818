// SPDX-License-Identifier: GPL-3.0-or-later
// Model benchmark: loading every KV6 model of the runtime directory, and the
// generated map's frame from a fixed camera at 800 x 600 with and without 32
// whole player figures in view, in cube and point mode. Prints the ratio of
// each frame with players to the bare map frame (goal: at most 1.25). Needs
// a GL context and the built assets: run under xvfb-run after a build.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <lodepng.h>

#include "base/channel.h"
#include "base/config.h"
#include "base/file.h"
#include "bench_gl.h"
#include "model/modelset.h"
#include "model/playerpose.h"
#include "platform/window.h"
#include "render/chunkgrid.h"
#include "render/kv6draw.h"
#include "render/matrix.h"
#include "render/meshbuffer.h"
#include "render/playerdraw.h"
#include "render/render.h"
#include "render/texture.h"
#include "sim/camera.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world/mapstore.h"

namespace {

struct Scene {
    GLFWwindow* window = nullptr;
    bool ready = false;
    RenderLayers hud{}; // what the frame draws around the world
    ModelSet models;
    Kv6Renderer renderer;
    std::vector<PlayerPose> poses;
    bool points = false;
};

Scene scene;

// The records the client's composition root would own.
World world;
ChunkSystem chunks;
Camera camera;

RenderScene frame_scene() {
    return RenderScene{&world, &chunks, false, &camera};
}

// Mean seconds per frame by benchmark name, for the closing ratios.
std::vector<std::pair<std::string, double>> timings;

// The last (the measured, not the estimating) run of the benchmark.
double timing_of(const std::string& name) {
    double value = 0.0;
    for(const auto& [n, t] : timings)
        if(n == name)
            value = t;
    return value;
}

void place_camera() {
    camera = Camera{};
    camera.mode = CAMERAMODE_SPECTATOR;
    camera.pos[0] = 200.0F;
    camera.pos[1] = 48.0F;
    camera.pos[2] = 120.0F;
    camera.ry = 0.6F;
    camera.rx = 1.8F;
}

// 32 figures on a grid 8 to 22 blocks ahead of the camera, at the height of
// the map surface below each, facing back toward the camera.
void pose_players() {
    float f[3];
    camera_direction(camera, f);
    float hl = std::sqrt(f[0] * f[0] + f[2] * f[2]);
    const float fx = f[0] / hl, fz = f[2] / hl;
    for(int i = 0; i < 32; i++) {
        float ahead = 8.0F + static_cast<float>(i / 8) * 4.0F, across = (static_cast<float>(i % 8) - 3.5F) * 2.0F;
        float x = camera.pos[0] + fx * ahead - fz * across, z = camera.pos[2] + fz * ahead + fx * across;
        int top = 0;
        for(int y = 63; y >= 0; y--)
            if(mapstore_is_solid(world.map, static_cast<int>(x), static_cast<int>(z), 63 - y)) {
                top = y + 1;
                break;
            }
        PlayerPoseInput in;
        in.eye = {x, static_cast<float>(top) + 1.5F, z};
        in.orientation = {-fx, 0, -fz};
        in.orientation_smooth = in.orientation;
        in.tool = static_cast<HeldTool>(i % 4);
        in.weapon = static_cast<uint8_t>(i % 3);
        in.team = i % 2;
        PlayerPose pose;
        player_pose_body(scene.models, in, pose);
        scene.poses.push_back(pose);
    }
}

void draw_players() {
    Kv6DrawFrame frame = kv6_draw_frame_current(camera.pos, {0x00C05A28, 0x0030A040});
    frame.points = scene.points;
    for(const PlayerPose& pose : scene.poses) {
        const PoseVec anchor = {pose.parts[1].matrix[3][0], pose.parts[1].matrix[3][1], pose.parts[1].matrix[3][2]};
        kv6_set_lighting(world.map, &world.lock, static_cast<int>(anchor[0]), static_cast<int>(anchor[1]),
                         static_cast<int>(anchor[2]));
        playerdraw_pose(scene.renderer, scene.models, pose, frame);
    }
}

bool open_scene() {
    if(scene.ready)
        return true;
    config_defaults(settings);
    settings.render_distance = 128.0F;
    scene.window = bench_open_gl_window("model bench");
    if(!scene.window)
        return false;
    const uint8_t blank[4] = {0, 0, 0, 0};
    texture_create(blank_texture, 1, 1, blank);
    const std::string cmd =
        std::string(KORVID_RUNTIME_DIR) + "/korvid-map generate --seed 7 bench_models_map.vxl > /dev/null";
    if(std::system(cmd.c_str()) != 0)
        return false;
    auto bytes = file_read_all("bench_models_map.vxl");
    map_init(world);
    if(!bytes || map_load(world, bytes->data(), bytes->size()) != 1)
        return false;
    chunk_setup(chunks);
    chunk_grid_setup();
    for(int i = 0; i < CHUNK_COUNT; i++) {
        Chunk& chunk = chunk_grid[static_cast<size_t>(i)];
        const ChunkJob job{chunk.x, chunk.y, {}, false};
        channel_push(chunks.results, chunk_mesh_job(world.map, &world.lock, job, true, false));
        if(channel_count(chunks.results) >= 256)
            chunkgrid_apply_results(chunks);
    }
    chunkgrid_apply_results(chunks);
    modelset_load(scene.models, KORVID_RUNTIME_DIR);
    scene.hud.world = true;
    place_camera();
    pose_players();
    scene.ready = true;
    return true;
}

void run_frames(benchmark::State& state, const std::string& name) {
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        render_frame(frame_scene(), scene.hud);
        glFinish();
    }
    if(state.iterations() > 0)
        timings.emplace_back(name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                                       static_cast<double>(state.iterations()));
}

void BM_BareMapFrame(benchmark::State& state) {
    if(!open_scene()) {
        state.SkipWithError("no GL window, map or models (run under xvfb-run after a build)");
        return;
    }
    place_camera();
    scene.hud.draw_3d = {};
    run_frames(state, "bare");
}

void BM_MapFrameWith32Players(benchmark::State& state) {
    if(!open_scene()) {
        state.SkipWithError("no GL window, map or models (run under xvfb-run after a build)");
        return;
    }
    place_camera();
    scene.points = state.range(0) != 0;
    kv6_release_all(scene.renderer);
    scene.hud.draw_3d = draw_players;
    render_frame(frame_scene(), scene.hud); // builds the geometry of the mode outside the timing
    if(const char* shot = std::getenv("KORVID_BENCH_SHOT")) {
        // The frame as drawn, to check that the figures are in view.
        std::vector<uint8_t> px(800 * 600 * 4);
        glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        for(size_t i = 3; i < px.size(); i += 4)
            px[i] = 255;
        lodepng::encode(std::string(shot) + (scene.points ? "-points.png" : "-cubes.png"), px, 800, 600);
    }
    run_frames(state, scene.points ? "players/points" : "players/cubes");
    scene.hud.draw_3d = {};
}

void BM_LoadAllModels(benchmark::State& state) {
    for(auto _ : state) {
        ModelSet set;
        modelset_load(set, KORVID_RUNTIME_DIR);
        benchmark::DoNotOptimize(set.models[0].voxel_count);
    }
}

} // namespace

BENCHMARK(BM_LoadAllModels)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareMapFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MapFrameWith32Players)
    ->ArgName("points")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double bare = timing_of("bare");
    for(const char* mode : {"cubes", "points"}) {
        const double with = timing_of(std::string("players/") + mode);
        if(bare > 0.0 && with > 0.0)
            std::printf("%s: bare map frame %.2f ms, with 32 players %.2f ms, ratio %.3f (goal <= 1.25)\n", mode,
                        bare * 1e3, with * 1e3, with / bare);
    }
    return 0;
}
