// SPDX-License-Identifier: GPL-3.0-or-later
// Effects benchmark. (1) The generated map's frame from a fixed camera at
// 800 x 600 with 2,000 particles and 64 tracers in view against the bare map
// frame, the two drawn alternately in one run; prints both medians and their
// ratio (goal: at most 1.2). (2) The collapse check of a cut-off 10,000-voxel
// structure plus its hand-over as a falling body (goal: at most 5 ms). Needs
// a GL context and the built assets: run under xvfb-run after a build.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/channel.h"
#include "base/config.h"
#include "base/file.h"
#include "bench_gl.h"
#include "bench_stats.h"
#include "client/effects.h"
#include "client/worldview.h"
#include "model/modelset.h"
#include "platform/window.h"
#include "render/chunkgrid.h"
#include "render/effectsdraw.h"
#include "render/kv6draw.h"
#include "render/meshbuffer.h"
#include "render/render.h"
#include "render/texture.h"
#include "sim/camera.h"
#include "world/chunk.h"
#include "world/collapse.h"
#include "world/map.h"
#include "world/mapstore.h"

namespace {

// The records the client's composition root would own, for this program.
struct Bench {
    GLFWwindow* window = nullptr;
    bool ready = false;
    RenderLayers hud{}; // what the frame draws around the world
    World world;
    ChunkSystem chunks;
    Camera camera;
    ModelSet models;
    Kv6Renderer renderer;
    Effects effects;
    EffectsDrawer drawer;
    double bare_median = 0, effects_median = 0, collapse_median = 0, handover_median = 0;
};

Bench& bench() {
    static Bench b;
    return b;
}

void place_camera(Camera& camera) {
    camera = Camera{};
    camera.mode = CAMERAMODE_SPECTATOR;
    camera.pos[0] = 200.0F;
    camera.pos[1] = 48.0F;
    camera.pos[2] = 120.0F;
    camera.ry = 0.6F;
    camera.rx = 1.8F;
}

// 2,000 particles in a block 6 to 30 blocks ahead — 64 of them casings, one
// per shot as the 64 tracers — and the 64 tracers crossing the view, all
// created at time 0 and drawn at time 0.
void fill_effects(Bench& b) {
    float f[3];
    camera_direction(b.camera, f);
    const Vec3 eye = {b.camera.pos[0], b.camera.pos[1], b.camera.pos[2]};
    const Vec3 fwd = {f[0], f[1], f[2]};
    const Vec3 side = vec3_normalize_or({-f[2], 0, f[0]}, {1, 0, 0});
    EffectRng rng;
    for(int i = 0; i < 2000; i++) {
        Particle p;
        const float d = 6.0F + effect_unit(rng) * 24.0F;
        p.position = eye + fwd * d + side * ((effect_unit(rng) - 0.5F) * d) + Vec3{0, (effect_unit(rng) - 0.5F) * 8, 0};
        p.size = 0.1F + 0.3F * effect_unit(rng);
        p.type = i < 64 ? static_cast<uint8_t>(i % 3) : PARTICLE_CUBE;
        p.direction = fwd;
        p.color = 0x505050u + static_cast<uint32_t>(i % 64);
        particle_add(b.effects.particles, p);
    }
    for(int i = 0; i < 64; i++) {
        Tracer t;
        const float d = 5.0F + static_cast<float>(i % 16);
        t.position = eye + fwd * d + side * (static_cast<float>(i / 16) - 1.5F);
        t.velocity = (fwd + side * 0.3F) * 8.0F;
        t.weapon = i % 3;
        tracer_add(b.effects.tracers, t);
    }
}

bool open_scene() {
    Bench& b = bench();
    if(b.ready)
        return true;
    config_defaults(settings);
    settings.render_distance = 128.0F;
    settings.window_width = 800;
    settings.window_height = 600;
    b.window = bench_open_gl_window("effects bench");
    if(!b.window)
        return false;
    const std::string cmd =
        std::string(KORVID_RUNTIME_DIR) + "/korvid-map generate --seed 7 bench_effects_map.vxl > /dev/null";
    if(std::system(cmd.c_str()) != 0)
        return false;
    auto bytes = file_read_all("bench_effects_map.vxl");
    map_init(b.world);
    if(!bytes || map_load(b.world, bytes->data(), bytes->size()) != 1)
        return false;
    chunk_setup(b.chunks);
    chunk_grid_setup();
    for(int i = 0; i < CHUNK_COUNT; i++) {
        Chunk& chunk = chunk_grid[static_cast<size_t>(i)];
        const ChunkJob job{chunk.x, chunk.y, {}, false};
        channel_push(b.chunks.results, chunk_mesh_job(b.world.map, &b.world.lock, job, true, false));
        if(channel_count(b.chunks.results) >= 256)
            chunkgrid_apply_results(b.chunks);
    }
    chunkgrid_apply_results(b.chunks);
    modelset_load(b.models, KORVID_RUNTIME_DIR);
    b.hud.world = true;
    place_camera(b.camera);
    fill_effects(b);
    b.ready = true;
    return true;
}

double frame_seconds(Bench& b, bool with_effects) {
    RenderScene scene{&b.world, &b.chunks, false, &b.camera};
    if(with_effects)
        worldview_hooks(
            scene,
            WorldViewRecords{
                &b.effects, &b.drawer, &b.renderer, &b.models, &b.world, &b.camera, 0.0F, {0x00C05A28, 0x0030A040}});
    const auto start = std::chrono::steady_clock::now();
    render_frame(scene, b.hud);
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bare and effect frames alternate, so both see the same machine load.
void BM_FrameWithEffectsPairedWithBare(benchmark::State& state) {
    if(!open_scene()) {
        state.SkipWithError("no GL window, map or models (run under xvfb-run after a build)");
        return;
    }
    Bench& b = bench();
    frame_seconds(b, true); // builds the model geometry outside the timing
    std::vector<double> bare, with;
    for(auto _ : state) {
        bare.push_back(frame_seconds(b, false));
        with.push_back(frame_seconds(b, true));
    }
    b.bare_median = bench_median(bare);
    b.effects_median = bench_median(with);
    state.counters["bare_ms"] = b.bare_median * 1e3;
    state.counters["effects_ms"] = b.effects_median * 1e3;
    state.counters["ratio"] = b.bare_median > 0 ? b.effects_median / b.bare_median : 0;
}

// A 22 x 22 x 21 block (10,164 voxels) standing on a one-block stem that was
// just removed: the collapse check finds and removes it, the client takes it
// as a falling body.
void BM_CollapseAndDebris10kVoxels(benchmark::State& state) {
    World world;
    map_init(world);
    Effects fx;
    EffectSounds sounds;
    std::vector<double> times, handovers;
    for(auto _ : state) {
        state.PauseTiming();
        for(int x = 0; x < 22; x++)
            for(int z = 0; z < 22; z++)
                for(int y = 10; y < 31; y++)
                    map_set_block(world, 100 + x, y, 100 + z, 0x00406080);
        fx.debris.clear();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        Debris fallen;
        if(collapse_check(world, CollapseRequest{110, 10, 110}, fallen)) {
            const auto checked = std::chrono::steady_clock::now();
            effects_add_debris(fx, fallen, 0, sounds);
            handovers.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - checked).count());
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    bench().collapse_median = bench_median(times);
    bench().handover_median = bench_median(handovers);
    state.counters["median_ms"] = bench().collapse_median * 1e3;
    state.counters["handover_ms"] = bench().handover_median * 1e3;
    state.counters["voxels"] = fx.debris.empty() ? 0 : static_cast<double>(fx.debris[0].body.voxels.size());
}

} // namespace

BENCHMARK(BM_FrameWithEffectsPairedWithBare)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_CollapseAndDebris10kVoxels)->Unit(benchmark::kMillisecond)->Iterations(40);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Bench& b = bench();
    if(b.bare_median > 0)
        std::printf("bare map frame %.2f ms, with 2,000 particles and 64 tracers %.2f ms, ratio %.3f (goal <= 1.2)\n",
                    b.bare_median * 1e3, b.effects_median * 1e3, b.effects_median / b.bare_median);
    if(b.collapse_median > 0)
        std::printf("collapse check plus debris for 10,164 voxels: median %.2f ms, of which the hand-over as a "
                    "falling body %.2f ms (goal <= 5)\n",
                    b.collapse_median * 1e3, b.handover_median * 1e3);
    return 0;
}
