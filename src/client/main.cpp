// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of the client: the command line, the user's folders and the
// working directory, start-up in its fixed order, the frame loop and the exit
// handler. The one client record is built here and passed by hand.
#include "client/frame.h"

#include "base/config.h"
#include "base/file.h"
#include "base/heap.h"
#include "base/log.h"
#include "base/process.h"
#include "client/app.h"
#include "client/camerainput.h"
#include "client/cmdline.h"
#include "client/effects.h"
#include "client/frameview.h"
#include "client/input.h"
#include "client/keys.h"
#include "client/maptransfer.h"
#include "client/network.h"
#include "client/players.h"
#include "client/screens.h"
#include "client/serverlist_frame.h"
#include "client/tooluse.h"
#include "client/userdirs.h"
#include "model/modelset.h"
#include "platform/window.h"
#include "render/chunkgrid.h"
#include "render/font.h"
#include "render/meshbuffer.h"
#include "render/render.h"
#include "render/texture.h"
#include "services/services.h"
#include "sim/camera.h"
#include "sim/worldquery.h"
#include "sound/sound.h"
#include "world/chunk.h"
#include "world/collapse.h"
#include "world/map.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Picks where the user's files go; the client then works in its asset folder
// (installed, or started away from build/runtime), so that the assets'
// relative paths hold.
void choose_folders(UserDirs& dirs) {
    char cwd[PATH_MAX];
    const std::string here = getcwd(cwd, sizeof(cwd)) ? cwd : "";
    dirs = userdirs_choose(userdirs_program_dir(), getenv, userdirs_passwd_home(), here);
    if(!dirs.asset_dir.empty() && chdir(dirs.asset_dir.c_str()) != 0) {
        std::fprintf(stderr, "korvid: cannot enter the asset folder %s: %s\n", dirs.asset_dir.c_str(),
                     std::strerror(errno));
        process_exit(1);
    }
}

// Steps 1-6: settings defaults, directories, log file, random seed, the first
// log line and config.ini.
void startup_before_window(const UserDirs& dirs) {
    config_defaults(settings);

    userdirs_create(dirs); // a failure shows when a later write into a folder fails

    log_set_threshold(LogLevel::Info);
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char log_name[32];
    strftime(log_name, sizeof(log_name), "%m-%d-%Y.log", &local);
    log_open_file(userdirs_path(dirs.log_dir, log_name).c_str()); // on failure the console goes on alone

    srand(static_cast<unsigned>(now));
    log_info("Game started!");
    if(dirs.installed)
        log_info("Assets from %s; settings in %s", dirs.asset_dir.c_str(), dirs.config_file.c_str());

    // Temporaries of safe writes (settings, cached and saved maps, screenshots) a crash left behind.
    file_remove_stale_temps(dirs.config_dir.c_str(), "config.ini", FILE_STALE_TEMP_SECONDS);
    file_remove_stale_temps(dirs.cache_dir.c_str(), "*.vxl", FILE_STALE_TEMP_SECONDS);
    file_remove_stale_temps(dirs.map_dir.c_str(), "*.vxl", FILE_STALE_TEMP_SECONDS);
    file_remove_stale_temps(dirs.screenshot_dir.c_str(), "*.png", FILE_STALE_TEMP_SECONDS);

    config_create_default(dirs.config_file.c_str());
    config_reload(dirs.config_file.c_str());
}

// Steps 14-17: extension entry points, the driver's identification, MSAA.
void startup_opengl() {
    if(!window_load_gl())
        log_error("Could not load extended OpenGL functions!");
    const WindowGlInfo gl = window_gl_info();
    log_info("Vendor: %s", gl.vendor);
    log_info("Renderer: %s", gl.renderer);
    log_info("Version: %s", gl.version);
    if(settings.multisamples > 0) {
        window_multisample(true);
        log_info("MSAAx%i on", settings.multisamples);
    }
}

// Step 18: every subsystem in its fixed order. The block-damage table, the
// debris, particle, tracer and grenade lists and the local counters are
// plain members of the client record (App::effects, App::game): they start
// empty and need no call here.
void startup_subsystems(App& app) {
    render_init(); // 1. fixed OpenGL state
    World& world = app.world;
    world.listener = chunk_map_listener(app.chunks); // edits mark the chunks that show them
    map_init(world);                                 // 2. map store 512 x 512 x 64 and its lock
    collapse_init(world);                            // 3. the collapse channels and worker
    meshbuffer_init();                               // 4. buffer objects when the GL major version is above 1
    font_init();                                     // 5.
    players_reset(app.players);                      // 6. player slots
    network_init();                                  // 7. the ENet host
    // 8. the ping thread and its request queue (the browser's services)
    ServicesConfig services;
    services_config_read(services, config_entries.items);
    services.ping.clock = window_time;
    services_start(app.services, std::move(services));
    modelset_load(app.models, ""); // 9. models from kv6/ in the working directory
    texture_init();
    sound_init(app.sound, settings.volume); // 10. without a device: one line, then silent
    // 11. one UI context per toolkit screen, then the server browser.
    menus_create_contexts(app.menus, settings.window_height);
    screen_change(app, &screen_serverlist);
    chunk_grid_setup();
    chunk_init(app.chunks, world); // 12. the meshing workers
}

void exit_handler(App& app) {
    services_stop(app.services); // fetches ended, the ping thread joined, its sockets closed
    network_disconnect(app);     // the server told politely
    collapse_shutdown();         // the collapse worker stopped and joined (its edits mark chunks)
    chunk_shutdown(app.chunks);  // the meshing workers stopped and joined
    sound_close(app.sound);      // the device closed: a recording gets its sizes
    window_terminate();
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

// Steps 1-20 of start-up.
void startup(App& app, const UserDirs& dirs) {
    startup_before_window(dirs);
    input_install(app);
    window_create();
    startup_opengl();
    startup_subsystems(app);
    process_set_exit_handler([](void* user) { exit_handler(*static_cast<App*>(user)); }, &app); // 19.
    window_swapping(settings.vsync > 1 ? 0 : settings.vsync);
}

// What ends the program before anything is created (folders, settings, log,
// window): a usage error (status 2), --version and --help.
void command_line_early(const CommandLine& line) {
    switch(line.action) {
    case CommandLineAction::UsageError:
        std::fprintf(stderr, "korvid: %s\n", line.error.c_str());
        if(line.show_usage)
            std::fputs(cmdline_usage_text().c_str(), stderr);
        else
            std::fputs("Try 'korvid --help' for more information.\n", stderr);
        std::exit(2);
    case CommandLineAction::Version: std::fputs(cmdline_version_text().c_str(), stdout); std::exit(0);
    case CommandLineAction::Help: std::fputs(cmdline_usage_text().c_str(), stdout); std::exit(0);
    case CommandLineAction::Play: break;
    }
}

// Step 21: the address form of the first argument joins that server at once.
void command_line(App& app, const CommandLine& line) {
    if(!line.has_address)
        return;
    const char* address = line.address.c_str();
    if(!network_connect(app, address)) {
        log_error("Error: Connection failed (use --help for instructions)");
        process_exit(1);
    }
    log_info("Connection to %s successful", address);
    screen_change(app, &screen_ingame);
}

void frame(App& app, FrameClock& clock) {
    double dt = static_cast<double>(window_time()) - clock.frame_start;
    clock.frame_start = window_time();

    if(app.screen->render_world) {
        // frame_advance adds dt to both accumulators itself.
        frame_advance(
            clock, dt, [&] { frame_fixed_step(app, static_cast<float>(clock.step_time)); },
            [&](double step) { frame_sub_step(app, step, window_time()); });
    }

    render_frame(frameview_scene(app, map_transfer.loading), frameview_layers(app));
    players_sound_update(app.sound, app.players, app.camera);
    network_update(app);
    window_update();
    frame_cap(clock);
    fps = dt > 0.0 ? static_cast<int32_t>(1.0 / dt) : 0;
}

} // namespace

int main(int argc, char** argv) {
    heap_use_one_arena(); // before any thread: meshes made on the workers are freed here
    // The client record. Static storage: it is never destroyed, since the
    // process ends through process_exit without tearing static objects down.
    static App app;
    const CommandLine line = cmdline_parse(argc, argv);
    command_line_early(line);
    choose_folders(app.dirs);
    startup(app, app.dirs);
    command_line(app, line);
    FrameClock clock;
    while(!window_closed())
        frame(app, clock);
    process_exit(0); // runs the exit handler
}
