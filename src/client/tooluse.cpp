// SPDX-License-Identifier: GPL-3.0-or-later
// Tool use over the composition root's records.
#include "client/tooluse.h"

#include <algorithm>

#include "base/config.h"
#include "client/app.h"
#include "client/effects.h"
#include "client/gamestate.h"
#include "client/hud_ingame.h"
#include "client/network.h"
#include "client/weapons.h"
#include "render/render.h"
#include "sim/camera.h"
#include "sim/worldquery.h"
#include "sound/sound.h"
#include "world/map.h"

namespace {

// Connects the tool rules to the client's live records for one action at a time. The byte-sized
// counters are widened into a ToolStock, the action works on that and on a fresh ToolOutput, and
// the results are then clamped to 0..255, stored back and flushed, so 300 would be kept as 255 and
// -1 as 0. The per-frame update takes the same path as single input actions.
uint8_t counter(int32_t v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

} // namespace

void tooluse_run(App& app, float now, const std::function<void(ToolUse&, ToolContext&, ToolOutput&)>& action) {
    GameState& game = app.game;
    LocalCounters& c = game.local;
    ToolStock stock{c.blocks, c.grenades, c.ammo, c.ammo_reserve};
    const MapWorld world(app.world.map, &app.world.lock);
    Network& network = app.network;
    ToolContext ctx{app.players, stock, app.effects, world, app.camera};
    ctx.now = now;
    ctx.menu_open = app.hud.menu != HudMenu::NONE;
    ctx.connected = network.connected;
    ctx.hold_down_sights = settings.hold_down_sights != 0;
    ctx.last_sent = &network.last_sent;
    ctx.fog = Vec3{fog_color[0], fog_color[1], fog_color[2]};
    ToolOutput out;
    action(app.tools, ctx, out);
    c.blocks = counter(stock.blocks);
    c.grenades = counter(stock.grenades);
    c.ammo = counter(stock.ammo);
    c.ammo_reserve = counter(stock.ammo_reserve);
    c.reloading = app.tools.weapon.reloading;
    if(out.reload_notice)
        notice_set(game.notice, WEAPON_RELOAD_NOTICE, TEXT_RED, 0.4F);
    weapons_flush(out, network, app.sound);
}

void tooluse_queue(App& app, const ToolCommand& command) {
    app.tools.commands.push_back(command);
}

void tooluse_step(App& app, float now) {
    const bool first_person = app.camera.mode == CAMERAMODE_FPS && app.network.joined;
    tooluse_run(app, now, [first_person](ToolUse& use, ToolContext& ctx, ToolOutput& out) {
        weapons_step(use, ctx, out, first_person);
    });
    const MapWorld world(app.world.map, &app.world.lock);
    block_damage_decay(app.effects.damage, world, now);
}
