// SPDX-License-Identifier: GPL-3.0-or-later
// Render benchmark: a generated map from a fixed camera at 800 x 600 with
// render distance 128. Times render_frame, with the face groups that look away
// from the eye left out and with every group drawn, against a bare loop that
// draws the same visible chunk buffers whole, with and without the fog's
// texture generation, and counts the quads drawn per frame, for the plain and
// the greedy mesher; and render_frame from the in-game overview camera
// against the fixed camera. The summary compares equal work (the same quads,
// the same fog) with medians over repetitions that run interleaved. Needs a
// GL context: run under xvfb-run.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/channel.h"
#include "base/config.h"
#include "base/file.h"
#include "bench_args.h"
#include "bench_gl.h"
#include "bench_stats.h"
#include "platform/window.h"
#include "render/chunkgrid.h"
#include "render/matrix.h"
#include "render/meshbuffer.h"
#include "render/render.h"
#include "render/tesselator_draw.h"
#include "render/texture.h"
#include "render/worldrender.h"
#include "sim/camera.h"
#include "world/map.h"

namespace {

// Whether a map download is in progress, as the client passes it to the frame.
bool map_loading = false;

// The map the frames show (rebuilt by the fixtures that need one).
World world;
// The chunk bookkeeping whose results the frames upload.
ChunkSystem chunks;

// Where the frames are seen from.
Camera camera;

RenderScene frame_scene() {
    return RenderScene{&world, &chunks, map_loading, &camera};
}

struct Scene {
    GLFWwindow* window = nullptr;
    bool ready = false;
    int meshed_greedy = -1; // which mesher the uploaded chunks come from
    RenderLayers hud{};     // what the frame draws around the world
};

Scene scene;

// Seconds per iteration of every reported repetition of each benchmark, by
// name, for the closing medians and ratios (filled by TimingReporter).
std::vector<std::pair<std::string, double>> timings;

// Quads drawn per frame by mesher and benchmark name, for the closing lines.
std::vector<std::pair<std::string, double>> frame_quads;

// The median over the repetitions of one benchmark.
double timing_of(const std::string& name) {
    std::vector<double> values;
    for(const auto& [n, t] : timings)
        if(n == name)
            values.push_back(t);
    return bench_median(values);
}

size_t repetitions_of(const std::string& name) {
    size_t n = 0;
    for(const auto& entry : timings)
        n += entry.first == name;
    return n;
}

// The standard camera: over the south part of the map looking north-east and a
// little down. With `overview`, the in-game overview camera instead: high over
// the map centre looking straight down, the view a client shows between
// joining and spawning (it sees more chunks and no sky).
void place_camera(bool overview = false) {
    camera = Camera{};
    camera.mode = overview ? CAMERAMODE_OVERVIEW : CAMERAMODE_SPECTATOR;
    if(overview) {
        camera.pos[0] = 256.0F;
        camera.pos[1] = 79.0F;
        camera.pos[2] = 256.0F;
        return;
    }
    camera.pos[0] = 200.0F;
    camera.pos[1] = 48.0F;
    camera.pos[2] = 120.0F;
    camera.ry = 0.6F;
    camera.rx = 1.8F;
}

bool load_generated_map() {
    const std::string tool = std::string(KORVID_RUNTIME_DIR) + "/korvid-map";
    const std::string cmd = tool + " generate --seed 7 bench_render_map.vxl > /dev/null";
    if(std::system(cmd.c_str()) != 0)
        return false;
    auto bytes = file_read_all("bench_render_map.vxl");
    return bytes && map_load(world, bytes->data(), bytes->size()) == 1;
}

bool open_scene() {
    if(scene.ready)
        return true;
    config_defaults(settings);
    settings.render_distance = 128.0F;
    scene.window = bench_open_gl_window("render bench");
    if(!scene.window)
        return false;
    if(!load_generated_map())
        return false;
    chunk_setup(chunks);
    chunk_grid_setup();
    scene.hud.world = true;
    place_camera();
    scene.ready = true;
    return true;
}

// Meshes every chunk with the given mesher on this thread and uploads it.
void mesh_scene(bool greedy) {
    if(scene.meshed_greedy == static_cast<int>(greedy))
        return;
    for(int i = 0; i < CHUNK_COUNT; i++) {
        Chunk& chunk = chunk_grid[static_cast<size_t>(i)];
        const ChunkJob job{chunk.x, chunk.y, {}, false};
        ChunkResult result = chunk_mesh_job(world.map, &world.lock, job, greedy, false);
        channel_push(chunks.results, result);
        if(channel_count(chunks.results) >= 256)
            chunkgrid_apply_results(chunks);
    }
    chunkgrid_apply_results(chunks);
    scene.meshed_greedy = greedy;
}

void set_counters(benchmark::State& state) {
    const WorldRenderStats stats = worldrender_stats();
    state.counters["quads_per_frame"] = static_cast<double>(stats.quads);
    state.counters["chunks_drawn"] = stats.chunks;
    state.counters["quads_left_out"] = static_cast<double>(stats.quads_skipped);
    state.counters["quads_per_second"] =
        benchmark::Counter(static_cast<double>(stats.quads), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RenderFrame(benchmark::State& state) {
    if(!open_scene()) {
        state.SkipWithError("no GL window or no generated map (run under xvfb-run after building korvid-world.map)");
        return;
    }
    mesh_scene(state.range(0) != 0);
    const bool overview = state.range(2) != 0;
    place_camera(overview);
    worldrender_set_group_skipping(state.range(1) != 0);
    for(auto _ : state) {
        render_frame(frame_scene(), scene.hud);
        glFinish();
    }
    place_camera();
    const std::string name =
        std::string(overview ? "overview_" : "") + (state.range(1) ? "render_frame" : "render_frame_all_groups");
    frame_quads.emplace_back(name + (state.range(0) ? "/greedy" : "/plain"),
                             static_cast<double>(worldrender_stats().quads));
    if(state.range(1))
        frame_quads.emplace_back(std::string(overview ? "overview_chunks" : "chunks") +
                                     (state.range(0) ? "/greedy" : "/plain"),
                                 static_cast<double>(worldrender_stats().chunks));
    set_counters(state);
    worldrender_set_group_skipping(true);
}

// The world stage's own fog around the bare loop, its planes given under the
// view as the stage gives them, so that the loop is timed with the same fog.
void bare_fog_on() {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&matrix_view[0][0]);
    render_fog_begin(camera);
}

// The same visible chunk buffers drawn with nothing else: one matrix upload per
// chunk and the buffer draw, every group, with the fog (range 1) or without.
void BM_BareChunkLoop(benchmark::State& state) {
    if(!open_scene()) {
        state.SkipWithError("no GL window or no generated map (run under xvfb-run after building korvid-world.map)");
        return;
    }
    mesh_scene(state.range(0) != 0);
    place_camera();
    render_frame(frame_scene(), scene.hud); // sets the projection, view and frustum of this camera
    glFinish();
    std::vector<ChunkDraw> draws;
    glm_perspective(camera_fov_radians(settings.camera_fov), 800.0F / 600.0F, 0.1F, settings.render_distance + 64.0F,
                    matrix_projection);
    glm_mat4_identity(matrix_view);
    render_apply_camera(camera);
    glm_mat4_identity(matrix_model);
    frustum_extract();
    worldrender_collect(camera.pos[0], camera.pos[2], settings.render_distance, draws);
    matrix_upload_p();
    glEnable(GL_DEPTH_TEST);
    const bool fog = state.range(1) != 0;
    if(fog)
        bare_fog_on();
    for(auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for(const ChunkDraw& d : draws) {
            if(!d.chunk->created)
                continue;
            mat4 modelview;
            glm_mat4_copy(matrix_view, modelview);
            vec3 shift = {static_cast<float>(d.wx) * 512.0F, 0.0F, static_cast<float>(d.wz) * 512.0F};
            glm_translate(modelview, shift);
            glMatrixMode(GL_MODELVIEW);
            glLoadMatrixf(&modelview[0][0]);
            meshbuffer_draw(d.chunk->mesh, VERTEX_INT);
        }
        glFinish();
    }
    if(fog)
        render_fog_end();
    set_counters(state);
}

// The CPU side of the chunk pass alone: distance and frustum culling and the sort.
void BM_ChunkCulling(benchmark::State& state) {
    if(!open_scene()) {
        state.SkipWithError("no GL window or no generated map (run under xvfb-run after building korvid-world.map)");
        return;
    }
    mesh_scene(false);
    place_camera();
    render_frame(frame_scene(), scene.hud); // the frustum of this camera
    std::vector<ChunkDraw> draws;
    for(auto _ : state) {
        worldrender_collect(camera.pos[0], camera.pos[2], settings.render_distance, draws);
        benchmark::DoNotOptimize(draws.data());
    }
    state.counters["cells_kept"] = static_cast<double>(draws.size());
}

} // namespace

BENCHMARK(BM_ChunkCulling)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderFrame)
    ->ArgNames({"greedy", "skip", "overview"})
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();
BENCHMARK(BM_BareChunkLoop)
    ->ArgNames({"greedy", "fog"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->UseRealTime();

namespace {

// Takes the real time per iteration of each reported repetition (not the
// runs that only estimate the iteration count, not the aggregate rows) under
// the summary's names: render_frame, render_frame_all_groups, bare_loop,
// bare_loop_fog, each with /plain or /greedy.
class TimingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for(const Run& r : runs) {
            if(r.error_occurred || r.run_type != Run::RT_Iteration)
                continue;
            const std::string& f = r.run_name.function_name;
            const std::string& a = r.run_name.args;
            const bool greedy = a.find("greedy:1") != std::string::npos;
            std::string name;
            if(f == "BM_RenderFrame")
                name = std::string(a.find("overview:1") != std::string::npos ? "overview_" : "") +
                       (a.find("skip:1") != std::string::npos ? "render_frame" : "render_frame_all_groups");
            else if(f == "BM_BareChunkLoop")
                name = a.find("fog:1") != std::string::npos ? "bare_loop_fog" : "bare_loop";
            else
                continue;
            timings.emplace_back(name + (greedy ? "/greedy" : "/plain"),
                                 r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit));
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The median and range of the ratios a / b of the repetitions taken in the
// same order (the repetitions run interleaved, so pair i ran under the same
// load); zeros when either is missing.
struct PairRatio {
    double median = 0, low = 0, high = 0;
    size_t pairs = 0;
};
PairRatio pair_ratio(const std::string& a, const std::string& b) {
    std::vector<double> as, bs, ratios;
    for(const auto& [n, t] : timings) {
        if(n == a)
            as.push_back(t);
        if(n == b)
            bs.push_back(t);
    }
    for(size_t i = 0; i < std::min(as.size(), bs.size()); i++)
        if(bs[i] > 0.0)
            ratios.push_back(as[i] / bs[i]);
    PairRatio r;
    if(ratios.empty())
        return r;
    r.median = bench_median(ratios);
    auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    r.low = *lo;
    r.high = *hi;
    r.pairs = ratios.size();
    return r;
}

double quads_of(const std::string& name) {
    for(const auto& [n, q] : frame_quads)
        if(n == name)
            return q;
    return 0.0;
}

} // namespace

int main(int argc, char** argv) {
    if(!bench_initialize(argc, argv, 5))
        return 1;
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n== frame summary (medians over repetitions) ==\n");
    for(const std::string mesher : {"plain", "greedy"}) {
        const double frame = timing_of("render_frame/" + mesher);
        const double all = timing_of("render_frame_all_groups/" + mesher);
        const double bare = timing_of("bare_loop/" + mesher);
        const double bare_fog = timing_of("bare_loop_fog/" + mesher);
        const double quads = quads_of("render_frame/" + mesher),
                     quads_all = quads_of("render_frame_all_groups/" + mesher);
        std::printf("%s mesher (%zu repetitions): frame %.2f ms (%.0f quads), frame drawing every group %.2f ms "
                    "(%.0f quads), bare loop %.2f ms, bare loop with fog %.2f ms\n",
                    mesher.c_str(), repetitions_of("render_frame/" + mesher), frame * 1e3, quads, all * 1e3, quads_all,
                    bare * 1e3, bare_fog * 1e3);
        // Equal work: every group and the fog on both sides, repetition by repetition.
        const PairRatio overhead = pair_ratio("render_frame_all_groups/" + mesher, "bare_loop_fog/" + mesher);
        if(overhead.pairs > 0)
            std::printf("%s mesher: frame / bare loop, both every group and fog: %.3f, the median of %zu "
                        "pair-by-pair ratios (%.3f..%.3f; goal for the plain mesher: at most 1.10)\n",
                        mesher.c_str(), overhead.median, overhead.pairs, overhead.low, overhead.high);
        if(bare > 0.0 && bare_fog > 0.0)
            std::printf("%s mesher: fog texture generation at equal quads: %.3f x the bare loop\n", mesher.c_str(),
                        bare_fog / bare);
        const double overview = timing_of("overview_render_frame/" + mesher);
        if(frame > 0.0 && overview > 0.0)
            std::printf("%s mesher: overview camera frame %.2f ms (%.0f quads, %.0f chunks) / standard camera frame "
                        "(%.0f chunks): %.3f\n",
                        mesher.c_str(), overview * 1e3, quads_of("overview_render_frame/" + mesher),
                        quads_of("overview_chunks/" + mesher), quads_of("chunks/" + mesher), overview / frame);
        if(frame > 0.0 && all > 0.0 && quads_all > 0.0)
            std::printf("%s mesher: leaving out the groups facing away: time ratio %.3f, quads ratio %.3f\n",
                        mesher.c_str(), frame / all, quads / quads_all);
    }
    return 0;
}
