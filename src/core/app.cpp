// The program's spine: start-up order, command line, frame loop and exit
// handler. Every other module's operations run from the slots here.
#include "core/app.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "core/config.h"
#include "core/file.h"
#include "core/keys.h"
#include "core/log.h"
#include "core/screens.h"
#include "core/window.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

int32_t fps = 0;

namespace {

// Steps 1-6: settings defaults, directories, log file, random seed, the first
// log line and config.ini.
void startup_before_window() {
    config_defaults(settings);

    for(const char* dir : {"logs", "cache", "screenshots", "vxl"})
        if(!file_dir_exists(dir))
            mkdir(dir, 0755); // a failure shows when a later write into it fails

    log_set_threshold(LogLevel::Info);
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char log_path[32];
    strftime(log_path, sizeof(log_path), "logs/%m-%d-%Y.log", &local);
    log_open_file(log_path); // on failure the console goes on alone

    srand(static_cast<unsigned>(now));
    log_info("Game started!");

    config_create_default("config.ini");
    config_reload();
}

// Steps 14-17: extension entry points, the driver's identification, MSAA.
void startup_opengl() {
    glewExperimental = GL_TRUE;
    if(glewInit() != GLEW_OK)
        log_error("Could not load extended OpenGL functions!");

    auto text = [](GLenum name) {
        const GLubyte* s = glGetString(name);
        return s ? reinterpret_cast<const char*>(s) : "";
    };
    log_info("Vendor: %s", text(GL_VENDOR));
    log_info("Renderer: %s", text(GL_RENDERER));
    log_info("Version: %s", text(GL_VERSION));

    if(settings.multisamples > 0) {
        glEnable(GL_MULTISAMPLE);
        log_info("MSAAx%i on", settings.multisamples);
    }
    while(glGetError() != GL_NO_ERROR) {
    }
}

void startup_gl_state() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);
}

// Step 18: every subsystem in its fixed order. A slot whose module is not
// built yet names the call that goes there.
void startup_subsystems() {
    startup_gl_state();
    // 2. map store 512 x 512 x 64 and its lock, the shared draw tesselator:
    //    map_init(); tesselator_create(...)
    // 3. block damage table, debris list, collapse channels and worker:
    //    blockdamage_init(); debris_init(); collapse_init();
    // 4. buffer objects when the GL major version is above 1: meshbuffer_init();
    // 5. fonts: font_init();
    // 6. player slots reset, particle list: players_reset(); particles_init();
    // 7. the 128-quad tesselator
    // 8. network_init(); the ping request channel
    // 9. ping_init();
    // 10. kv6_init(); texture_init();
    // 11. sound_init();
    // 12. tracers_init();
    // 13. one UI context per toolkit screen, then the server browser.
    for(Hud* screen : {&hud_serverlist, &hud_controls, &hud_settings})
        if(ui_context_ops.create)
            screen->ctx = ui_context_ops.create();
    hud_change(&hud_serverlist);
    // 14. chunk_init();
    // 15. grenades_init(); local ammunition; gamestate resets
}

void exit_handler() {
    // network_disconnect(): ping sockets closed, the server told politely.
    window_terminate();
}

// Step 3 of the frame: the frame's picture. render_frame() of the renderer
// takes this slot; until then the active screen's 2D layer is drawn alone.
void frame_render() {
    glViewport(0, 0, settings.window_width, settings.window_height);
    glClearColor(0.5F, 0.9098F, 1.0F, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if(hud_active->render_2D)
        hud_active->render_2D(hud_active->ctx, settings.window_width / 800.0F, settings.window_height / 600.0F);
}

// One fixed 1/60 s step: every player slot in id order, then the grenades.
void fixed_step() {
    // for(int id = 0; id < 256; id++) player_physics_step(id);
    // grenades under their list lock: grenade_update(...)
}

// One variable sub-step of `step` seconds.
void sub_step(double step) {
    (void)step;
    // remote view smoothing, camera_update, tracers, particles, collapse
    // results into falling debris (with "wav/debris.wav"), debris update.
}

void frame_cap(const FrameClock& clock) {
    double remaining = frame_cap_sleep(settings.vsync, window_time() - clock.frame_start);
    if(remaining <= 0.0)
        return;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(remaining);
    ts.tv_nsec = static_cast<long>((remaining - std::trunc(remaining)) * 1e9);
    nanosleep(&ts, nullptr);
}

} // namespace

void app_startup() {
    startup_before_window();
    window_create();
    startup_opengl();
    startup_subsystems();
    atexit(exit_handler);
    window_swapping(settings.vsync > 1 ? 0 : settings.vsync);
}

void app_command_line(int argc, char** argv) {
    if(argc < 2)
        return;
    if(strcmp(argv[1], "--help") == 0) {
        log_info("Usage: client                     [server browser]");
        log_info("       client -zev://<ip>:<port>  [custom address]");
        exit(0);
    }
    const char* address = argv[1][0] ? argv[1] + 1 : argv[1];
    // network_connect(address) belongs here; without the network module every
    // address fails.
    bool connected = false;
    if(!connected) {
        log_error("Error: Connection failed (use --help for instructions)");
        exit(1);
    }
    log_info("Connection to %s successful", address);
    hud_change(&hud_ingame);
}

void app_frame(FrameClock& clock) {
    double dt = static_cast<double>(window_time()) - clock.frame_start;
    clock.frame_start = window_time();

    if(hud_active->render_world) {
        // frame_advance adds dt to both accumulators itself.
        frame_advance(clock, dt, fixed_step, sub_step);
    }

    frame_render();
    // if sound is enabled: sound_update() (listener from the camera, finished sources)
    // network_update();
    window_update();
    frame_cap(clock);
    fps = dt > 0.0 ? static_cast<int32_t>(1.0 / dt) : 0;
}

void app_run() {
    FrameClock clock;
    while(!window_closed())
        app_frame(clock);
}
