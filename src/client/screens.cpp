// Stand-in screens and chat state (see screens.h): the in-game screen shows
// the world. The menu screens are in serverlist*, settings_screen* and
// controls_screen*.
#include "client/screens.h"

#include "base/log.h"

int32_t chat_mode = 0;
char chat_input[256] = {};

void chat_add(const char* text, uint32_t color) {
    (void)color;
    log_info("%s", text);
}

Hud hud_ingame = [] {
    Hud h;
    h.render_world = true;
    return h;
}();
