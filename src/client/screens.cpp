// Stand-in screens and chat state (see screens.h): the server browser clears
// to a colour, the in-game screen shows the world.
#include "client/screens.h"

#include "render/render.h"

#include "base/log.h"

namespace {

void serverlist_render_2D(mu_Context*, float, float) {
    render_clear_color(0.11F, 0.12F, 0.16F);
}

} // namespace

Hud hud_serverlist = [] {
    Hud h;
    h.render_2D = serverlist_render_2D;
    return h;
}();
Hud hud_settings = {};
Hud hud_controls = {};
