// Render benchmark: a generated map from a fixed camera at 800 x 600 with
// render distance 128. Times render_frame, with the face groups that look away
// from the eye left out and with every group drawn, against a bare loop that
// draws the same visible chunk buffers whole, and counts the quads drawn per
// frame, for the plain and the greedy mesher. Needs a GL context: run under
// xvfb-run.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/channel.h"
#include "base/config.h"
#include "base/file.h"
#include "platform/window.h"
#include "render/matrix.h"
#include "render/meshbuffer.h"
#include "render/render.h"
#include "render/texture.h"
#include "render/worldrender.h"
#include "sim/camera.h"
#include "render/chunkgrid.h"
#include "render/tesselator_draw.h"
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
    Hud hud{};
};

Scene scene;

// Mean seconds per iteration of each benchmark, by name, for the closing ratios.
std::vector<std::pair<std::string, double>> timings;

void record_timing(benchmark::State& state, const std::string& name, double seconds) {
    if(state.iterations() > 0)
        timings.emplace_back(name + (state.range(0) ? "/greedy" : "/plain"),
                             seconds / static_cast<double>(state.iterations()));
}

// Quads drawn per frame by mesher and benchmark name, for the closing lines.
std::vector<std::pair<std::string, double>> frame_quads;

double timing_of(const std::string& name) {
    double value = 0.0;
    for(const auto& [n, t] : timings)
        if(n == name)
            value = t;
    return value;
}

// The standard camera: over the south part of the map looking north-east and a little down.
void place_camera() {
    camera = Camera{};
    camera.mode = CAMERAMODE_SPECTATOR;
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
    if(!glfwInit())
        return false;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    scene.window = glfwCreateWindow(800, 600, "render bench", nullptr, nullptr);
    if(!scene.window)
        return false;
    glfwMakeContextCurrent(scene.window);
    glfwSwapInterval(0);
    glewExperimental = GL_TRUE;
    glewInit();
    meshbuffer_init();
    render_init();
    glViewport(0, 0, 800, 600);
    auto fog = texture_fog_pixels();
    texture_create(fog_texture, 512, 512, fog.data());
    texture_filter_linear(fog_texture.texture_id);
    if(!load_generated_map())
        return false;
    chunk_setup(chunks);
    chunk_grid_setup();
    scene.hud.render_world = true;
    hud_active = &scene.hud;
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
            chunk_apply_results(chunks);
    }
    chunk_apply_results(chunks);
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
    place_camera();
    worldrender_set_group_skipping(state.range(1) != 0);
    const auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        render_frame(frame_scene());
        glFinish();
    }
    const std::string name = state.range(1) ? "render_frame" : "render_frame_all_groups";
    record_timing(state, name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    frame_quads.emplace_back(name + (state.range(0) ? "/greedy" : "/plain"),
                             static_cast<double>(worldrender_stats().quads));
    set_counters(state);
    worldrender_set_group_skipping(true);
}

// The same visible chunk buffers drawn with nothing else: one matrix upload per
// chunk and the buffer draw.
void BM_BareChunkLoop(benchmark::State& state) {
    if(!open_scene()) {
        state.SkipWithError("no GL window or no generated map (run under xvfb-run after building korvid-world.map)");
        return;
    }
    mesh_scene(state.range(0) != 0);
    place_camera();
    render_frame(frame_scene()); // sets the projection, view and frustum of this camera
    glFinish();
    std::vector<ChunkDraw> draws;
    glm_perspective(camera_fov_radians(), 800.0F / 600.0F, 0.1F, settings.render_distance + 64.0F,
                    matrix_projection);
    glm_mat4_identity(matrix_view);
    camera_apply(camera);
    glm_mat4_identity(matrix_model);
    frustum_extract();
    worldrender_collect(camera.pos[0], camera.pos[2], settings.render_distance, draws);
    matrix_upload_p();
    glEnable(GL_DEPTH_TEST);
    const auto start = std::chrono::steady_clock::now();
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
    record_timing(state, "bare_loop", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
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
    render_frame(frame_scene()); // the frustum of this camera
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
    ->ArgNames({"greedy", "skip"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_BareChunkLoop)->ArgName("greedy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for(const char* mesher : {"plain", "greedy"}) {
        const double frame = timing_of(std::string("render_frame/") + mesher);
        const double bare = timing_of(std::string("bare_loop/") + mesher);
        if(frame > 0.0 && bare > 0.0)
            std::printf("%s mesher: render_frame %.2f ms, bare chunk loop %.2f ms, overhead ratio %.3f\n", mesher,
                        frame * 1e3, bare * 1e3, frame / bare);
        const double all = timing_of(std::string("render_frame_all_groups/") + mesher);
        double quads = 0.0, quads_all = 0.0;
        for(const auto& [n, q] : frame_quads) {
            if(n == std::string("render_frame/") + mesher)
                quads = q;
            if(n == std::string("render_frame_all_groups/") + mesher)
                quads_all = q;
        }
        if(frame > 0.0 && all > 0.0 && quads_all > 0.0)
            std::printf("%s mesher: every group %.2f ms (%.0f quads), facing groups only %.2f ms (%.0f quads): "
                        "time ratio %.3f, quads ratio %.3f\n",
                        mesher, all * 1e3, quads_all, frame * 1e3, quads, frame / all, quads / quads_all);
    }
    return 0;
}
