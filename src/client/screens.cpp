// Stand-in screens and chat state (see screens.h): the server browser clears
// to a colour, the in-game screen shows the world.
#include "client/screens.h"

#include "render/render.h"

#include <GLFW/glfw3.h>

#include "client/app.h"
#include "client/camerainput.h"
#include "client/gamestate.h"
#include "client/network.h"
#include "client/players.h"

#include "base/log.h"

int32_t chat_mode = 0;
char chat_input[256] = {};

void chat_add(const char* text, uint32_t color) {
    (void)color;
    log_info("%s", text);
}

void killfeed_add(const char* text, uint32_t color) {
    (void)text;
    (void)color;
}

namespace {

// Until the in-game screen's menus exist: on release in the team menu "1"
// joins team 0 and "2" team 1 with the rifle, "3" spectates.
void ingame_keyboard_standin(int, int lib_action, int, int key) {
    if(lib_action != GLFW_RELEASE || !app_game().team_menu_open || app_network().joined)
        return;
    if(key < GLFW_KEY_1 || key > GLFW_KEY_3)
        return;
    const int8_t team = key == GLFW_KEY_3 ? TEAM_SPECTATOR : static_cast<int8_t>(key - GLFW_KEY_1);
    players_send_join(app_players(), team, 0);
    app_game().team_menu_open = false;
}

void serverlist_render_2D(mu_Context*, float, float) {
    render_clear_color(0.11F, 0.12F, 0.16F);
}

} // namespace

Hud hud_ingame = [] {
    Hud h;
    h.render_world = true;
    h.input_keyboard = ingame_keyboard_standin;
    h.input_mouselocation = camera_mouse_look;
    return h;
}();
Hud hud_serverlist = [] {
    Hud h;
    h.render_2D = serverlist_render_2D;
    return h;
}();
Hud hud_settings = {};
Hud hud_controls = {};
