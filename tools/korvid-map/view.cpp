// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-map view: one frame of a map rendered to PNG through the client's own
// chunk workers, mesher, chunk pass and fog, in a hidden window.
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <lodepng.h>

#include "base/config.h"
#include "base/constants.h"
#include "base/file.h"
#include "base/log.h"
#include "commands.h"
#include "render/chunkgrid.h"
#include "render/matrix.h"
#include "render/meshbuffer.h"
#include "render/render.h"
#include "render/texture.h"
#include "render/worldrender.h"
#include "sim/camera.h"
#include "world/chunk.h"
#include "world/map.h"

namespace {

// Draws a single picture of a map without showing a window. The arguments become a ViewOptions,
// which view_run follows from start to end: decode the map, open a hidden window for its GL
// context, bind an off-screen target, mesh and upload the chunks, draw, read the pixels back and
// write the PNG. Meshing runs on worker threads, while the GL calls here stay on the calling
// thread, where the context is current. The context has to exist before any GL object is made and
// must outlive the off-screen target.
struct ViewOptions {
    // Both paths point into the argument strings and aren't owned; null means not given yet.
    const char* map_path = nullptr;
    const char* out_path = nullptr;
    // The client's first spectator view: over the map centre, slightly down.
    float camera[5] = {256.0F, 60.0F, 256.0F, 116.88F, -12.56F}; // x, y, z, heading, pitch (degrees)
    int width = 800, height = 600;
    bool ao = false, greedy = false;
    // Held as 0..1 per channel, while --fog takes 0..255; view_option converts.
    float fog[3] = {FOG_COLOR_DEFAULT[0], FOG_COLOR_DEFAULT[1], FOG_COLOR_DEFAULT[2]};
};

void view_usage() {
    std::fprintf(stderr, "usage: korvid-map view MAP.vxl OUT.png [--camera X,Y,Z,HEADING,PITCH] [--size WxH] [--ao]\n"
                         "                       [--greedy] [--fog R,G,B]\n"
                         "  --camera  eye position in blocks (game frame, y up), heading in degrees (0 looks\n"
                         "            along +z, 90 along +x), pitch in degrees above the horizon\n"
                         "  --size    picture size in pixels (default 800x600)\n"
                         "  --fog     fog and sky colour, 0..255 per channel\n");
}

// Parses exactly `count` comma-separated numbers.
bool parse_numbers(const char* text, float* out, int count) {
    const char* p = text;
    for(int i = 0; i < count; i++) {
        char* end = nullptr;
        out[i] = std::strtof(p, &end);
        // `end == p` means that no number was found. The finite test refuses "inf" and "nan",
        // which strtof accepts, and values too large for a float.
        if(end == p || !std::isfinite(out[i]))
            return false;
        p = end;
        if(i + 1 < count) {
            if(*p != ',')
                return false;
            p++;
        }
    }
    // Leftover text fails too: with a count of 3, "1,2,3" passes, but "1,2" and "1,2,3," don't.
    // Numbers read before a failure have already been stored in `out`.
    return *p == '\0';
}

// One option's value into `o`; false (with one error line) when it is not valid.
bool view_option(int c, const char* value, ViewOptions& o) {
    switch(c) {
    case 'c':
        // This writes straight into the options, so a bad value can leave the camera half changed;
        // the false result ends the command before it is used.
        if(!parse_numbers(value, o.camera, 5))
            return std::fprintf(stderr, "error: --camera needs X,Y,Z,HEADING,PITCH\n"), false;
        return true;
    case 's': {
        int w = 0, h = 0;
        char tail = 0;
        // The extra %c detects trailing text: "800x600" converts 2 items, "800x600p" 3 and "800"
        // 1, so just the first is accepted.
        if(std::sscanf(value, "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 4096 || h > 4096)
            return std::fprintf(stderr, "error: --size needs WxH between 16 and 4096\n"), false;
        o.width = w;
        o.height = h;
        return true;
    }
    case 'f': {
        float rgb[3];
        if(!parse_numbers(value, rgb, 3))
            return std::fprintf(stderr, "error: --fog needs R,G,B\n"), false;
        // Clamping comes before scaling, so 300 gives 1.0 and -5 gives 0.0 instead of an error.
        for(int k = 0; k < 3; k++)
            o.fog[k] = std::fmin(std::fmax(rgb[k], 0.0F), 255.0F) / 255.0F;
        return true;
    }
    case 'a': o.ao = true; return true;
    case 'g': o.greedy = true; return true;
    default: return false; // getopt_long named the bad option
    }
}

// The command's arguments, read with getopt_long (its messages start with
// "korvid-map view").
bool parse_view_args(int argc, char** argv, ViewOptions& o) {
    static const option options[] = {
        {"camera", required_argument, nullptr, 'c'}, {"size", required_argument, nullptr, 's'},
        {"fog", required_argument, nullptr, 'f'},    {"ao", no_argument, nullptr, 'a'},
        {"greedy", no_argument, nullptr, 'g'},       {nullptr, 0, nullptr, 0}};
    std::string name = "korvid-map view";
    // The scan may reorder this copy, not the caller's array. The path pointers taken from it
    // below refer to the caller's strings and so outlive it.
    std::vector<char*> args(argv, argv + argc);
    if(argc > 0)
        args[0] = name.data();
    args.push_back(nullptr);
    // Zero makes getopt_long start afresh, whatever an earlier scan in the same process left
    // behind.
    optind = 0;
    opterr = 1;
    for(int c; (c = getopt_long(argc, args.data(), "", options, nullptr)) != -1;)
        if(!view_option(c, optarg, o))
            return false;
    // The first operand is the map, the second the picture, and a third is refused.
    for(int i = optind; i < argc; i++) {
        if(!o.map_path)
            o.map_path = args[static_cast<size_t>(i)];
        else if(!o.out_path)
            o.out_path = args[static_cast<size_t>(i)];
        else
            return std::fprintf(stderr, "error: unexpected argument '%s'\n", args[static_cast<size_t>(i)]), false;
    }
    if(!o.map_path || !o.out_path)
        return std::fprintf(stderr, "error: view needs MAP.vxl and OUT.png\n"), false;
    return true;
}

// An off-screen colour and depth target of the picture's size (the hidden
// window's own framebuffer may be smaller than the picture).
struct OffscreenTarget {
    GLuint fbo = 0, color = 0, depth = 0;
    bool create(int w, int h) {
        // The context is requested as 1.1, so framebuffer support has to be checked before its
        // functions are called. Returning here leaves fbo at 0, and the destructor then makes no
        // GL calls.
        if(!GLEW_VERSION_3_0 && !GLEW_ARB_framebuffer_object)
            return false;
        glGenFramebuffers(1, &fbo);
        // Stays bound after create returns, so later drawing and the read in write_picture use
        // this target without naming it.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glGenRenderbuffers(1, &color);
        glBindRenderbuffer(GL_RENDERBUFFER, color);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        // A false result here comes after the objects were made; the destructor still deletes
        // them.
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    ~OffscreenTarget() {
        if(fbo) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &fbo);
            glDeleteRenderbuffers(1, &color);
            glDeleteRenderbuffers(1, &depth);
        }
    }
};

struct HiddenWindow {
    GLFWwindow* window = nullptr;
    bool open(int w, int h) {
        if(!glfwInit())
            return false;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        // This asks for a minimum: the driver may return a newer compatible context.
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        window = glfwCreateWindow(w, h, "korvid-map view", nullptr, nullptr);
        if(!window)
            return false;
        // glewInit looks up functions through the current context, so this has to come first.
        glfwMakeContextCurrent(window);
        glewExperimental = GL_TRUE;
        return glewInit() == GLEW_OK;
    }
    // The window goes; the window library stays initialised until the process
    // ends: terminating it unloads the GL driver, whose own process-lifetime
    // allocations leak checkers would then report without a library name.
    ~HiddenWindow() {
        if(window)
            glfwDestroyWindow(window);
    }
};

// Meshes every chunk on a private pool of joinable workers and uploads each
// result as it arrives (one job per chunk, one blocking pop per job), so that
// no more meshes wait in memory than the bounded results queue holds.
void mesh_all_chunks(const World& world, const ChunkOptions& options) {
    chunk_grid_setup();
    Channel<ChunkJob> work;
    Channel<ChunkResult> results;
    // The loop below queues a chunk at most once, so a capacity of CHUNK_COUNT holds all jobs, and
    // all results, even though nothing is popped until the last job is pushed.
    channel_setup(work, CHUNK_COUNT);
    channel_setup(results, CHUNK_COUNT);
    ChunkWorkers pool;
    const int workers = chunk_worker_count(static_cast<int>(std::thread::hardware_concurrency()));
    chunk_start_workers(pool, ChunkWorkerSource{&world.map, &world.lock, &work, &results}, workers);
    std::array<uint32_t, 2048> order;
    const int n = chunk_rebuild_order(order);
    std::vector<bool> queued(CHUNK_COUNT);
    // Counts the jobs actually pushed, not the entries in the order. Popping once per entry would
    // wait forever for results of the skipped duplicates.
    int jobs = 0;
    for(int i = 0; i < n; i++) {
        const uint32_t index = order[static_cast<size_t>(i)];
        if(queued[index])
            continue; // ring corners appear twice in the order
        queued[index] = true;
        channel_push(work, ChunkJob{static_cast<int32_t>(index % CHUNK_GRID), static_cast<int32_t>(index / CHUNK_GRID),
                                    options, false});
        jobs++;
    }
    // Uploading happens here and not in the workers because the GL context is current on this
    // thread.
    for(int k = 0; k < jobs; k++) {
        ChunkResult r;
        channel_pop(results, r);
        chunk_apply_batch(
            &r, 1, [](ChunkResult& result, void*) { chunk_grid_upload(result); }, nullptr);
    }
    // The workers use the two local queues, so they have to be stopped before this function
    // returns.
    chunk_stop_workers(pool);
}

Camera place_camera(const ViewOptions& o) {
    Camera camera;
    camera.mode = CAMERAMODE_SPECTATOR;
    camera.pos[0] = o.camera[0];
    camera.pos[1] = o.camera[1];
    camera.pos[2] = o.camera[2];
    camera.ry = glm_rad(o.camera[3]);
    // The option measures pitch up from the horizon, the camera down from straight up, hence 90
    // minus it: the default -12.56 becomes 102.56 degrees, about 1.79 radians. The clamp keeps
    // extreme pitches within the camera's own limits.
    camera.rx = std::fmin(std::fmax(glm_rad(90.0F - o.camera[4]), CAMERA_RX_MIN), CAMERA_RX_MAX);
    return camera;
}

bool write_picture(const char* path, int w, int h) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4), flipped(pixels.size());
    // Makes rows follow each other without padding, as the row arithmetic below assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const size_t row = static_cast<size_t>(w) * 4;
    // GL returns the bottom row first and PNG stores the top row first, so at a height of 600
    // output row 0 comes from row 599.
    for(int y = 0; y < h; y++)
        std::memcpy(&flipped[static_cast<size_t>(y) * row], &pixels[static_cast<size_t>(h - 1 - y) * row], row);
    for(size_t i = 3; i < flipped.size(); i += 4)
        flipped[i] = 255; // the frame is opaque
    std::vector<unsigned char> png;
    if(lodepng::encode(png, flipped, static_cast<unsigned>(w), static_cast<unsigned>(h)) != 0)
        return false;
    return file_write_atomic(path, png);
}

int view_run(const ViewOptions& o) {
    FileError error = FileError::None;
    auto bytes = file_read_all(o.map_path, MAP_FILE_MAX_BYTES, &error);
    if(!bytes) {
        // errno describes a failure to open; the other kinds of error have their own text.
        std::fprintf(stderr, "error: cannot read '%s': %s\n", o.map_path,
                     error == FileError::Open ? strerror(errno) : file_error_text(error));
        return 1;
    }
    // The shared settings start from defaults, then take the command's options. The two meshing
    // flags are also passed to the workers in ChunkOptions below.
    config_defaults(settings);
    settings.window_width = o.width;
    settings.window_height = o.height;
    settings.ambient_occlusion = o.ao;
    settings.greedy_meshing = o.greedy;
    World world;
    // Decoding comes before any window is opened, so a bad map is reported even without a display.
    if(!map_load(world, bytes->data(), bytes->size())) {
        std::fprintf(stderr, "error: '%s' is not a valid 512 x 512 x 64 VXL map\n", o.map_path);
        return 1;
    }

    HiddenWindow window;
    if(!window.open(o.width, o.height)) {
        std::fprintf(stderr, "error: cannot open an OpenGL window (is DISPLAY set?)\n");
        return 1;
    }
    // Declared after the window so that it is destroyed first, while the GL context its destructor
    // needs still exists.
    OffscreenTarget target;
    if(!target.create(o.width, o.height)) {
        std::fprintf(stderr, "error: no off-screen framebuffer support\n");
        return 1;
    }
    meshbuffer_init();
    render_init();
    auto fog = texture_fog_pixels();
    texture_create(fog_texture, 512, 512, fog.data());
    texture_filter_linear(fog_texture.texture_id);
    mesh_all_chunks(world, ChunkOptions{o.greedy, o.ao});

    const Camera camera = place_camera(o);
    // Fog and clear colour are the same, so distant terrain fades into the background.
    fog_color = {o.fog[0], o.fog[1], o.fog[2], 1.0F};
    // Set explicitly, since the viewport follows the window's size by default and the target may
    // be larger.
    glViewport(0, 0, o.width, o.height);
    glClearColor(fog_color[0], fog_color[1], fog_color[2], 1.0F);
    render_world(RenderScene{&world, nullptr, false, &camera});
    glFinish();
    if(!write_picture(o.out_path, o.width, o.height)) {
        std::fprintf(stderr, "error: cannot write '%s'\n", o.out_path);
        return 1;
    }
    const WorldRenderStats stats = worldrender_stats();
    std::printf("wrote '%s' (%d x %d): %d chunks, %lld quads\n", o.out_path, o.width, o.height, stats.chunks,
                static_cast<long long>(stats.quads));
    return 0;
}

} // namespace

// Status 2 marks bad arguments, with the usage text after the specific error line; otherwise
// view_run's 0 or 1 is passed on.
int korvidmap_view(int argc, char** argv) {
    ViewOptions o;
    if(!parse_view_args(argc, argv, o)) {
        view_usage();
        return 2;
    }
    return view_run(o);
}
