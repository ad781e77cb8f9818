// SPDX-License-Identifier: GPL-3.0-or-later
// Server browser screen (see serverlist.h): opening, join, URL opening and the
// screen record. The frame itself is in serverlist_draw.cpp.
#include "client/serverlist.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "base/file.h"
#include "base/log.h"
#include "base/version.h"
#include "client/app.h"
#include "client/handlers.h"
#include "client/input.h"
#include "client/network.h"
#include "client/screens.h"
#include "client/serverlist_frame.h"
#include "client/serverlist_rows.h"
#include "platform/window.h"
#include "services/news.h"
#include "services/services.h"
#include "sim/camera.h"
#include "sim/player.h"

extern char** environ;

namespace {

// True for a path that names a regular file (not a directory or device).
bool is_regular_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The offline map view: the file replaces the map (a malformed one keeps the
// current map), the local player stands at the map centre, first person.
bool view_map_file(App& app, const std::string& path) {
    auto bytes = file_read_all(path.c_str());
    if(!bytes) {
        log_error("Could not read map file %s", path.c_str());
        return false;
    }
    if(!handlers_install_map(app, *bytes))
        return false;
    Players& players = app.players;
    players.slot[players.local_player_id].pos = Vec3{256.0F, 63.0F, 256.0F};
    app.camera.mode = CAMERAMODE_FPS;
    window_title(serverlist_title(path).c_str());
    screen_change(app, &screen_ingame);
    return true;
}

} // namespace

void serverlist_open(App& app) {
    Services& services = app.services;
    if(app.network.connected)
        network_disconnect(app);
    window_title("Korvid v" KORVID_VERSION);
    if(window_mousemode() == MouseMode::Captured)
        window_mousemode(MouseMode::Normal);
    services_refresh(services); // unless a list fetch runs: drops queued pings, empties the rows, starts the fetches
    app.menus.browser.address.fill(0);
    menus_leave_game(app.menus);
    app.menus.quit_asked = false;
}

bool serverlist_join(App& app, std::string_view text, std::string_view name, JoinFrom from) {
    const std::string target(text);
    if(from == JoinFrom::AddressBox && !target.empty() && is_regular_file(target))
        return view_map_file(app, target);
    window_title(serverlist_title(name).c_str());
    if(!network_connect(app, target))
        return false; // the notice says why; the browser stays
    screen_change(app, &screen_ingame);
    return true;
}

bool serverlist_open_url(std::string_view url) {
    if(news_link_kind(url) != NewsLink::Open) {
        log_warn("Not opening a link that is not http:// or https://");
        return false;
    }
    std::string arg(url);
    char program[] = "xdg-open";
    char* argv[] = {program, arg.data(), nullptr};
    pid_t pid = 0;
    if(posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
        log_warn("Could not start xdg-open for %s", arg.c_str());
        return false;
    }
    // The opener hands the URL on and ends; it is reaped off the main thread.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}
