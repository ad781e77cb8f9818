// SPDX-License-Identifier: GPL-3.0-or-later
// The in-game screen record `screen_ingame`: its slots gather the client's
// records into the pure pass and key handling (hud_ingame.h) and carry out
// what those ask (draw, beep, send, cursor, volume, screen change).
#include "client/hud_ingame.h"
#include "client/hud_ingame_tools.h"

#include "base/config.h"
#include "base/log.h"
#include "client/app.h"
#include "client/camerainput.h"
#include "client/chat.h"
#include "client/effects.h"
#include "client/frame.h"
#include "client/gamestate.h"
#include "client/input.h"
#include "client/keys.h"
#include "client/maptransfer.h"
#include "client/network.h"
#include "client/screens.h"
#include "client/serverlist_frame.h"
#include "client/weapons.h"
#include "platform/window.h"
#include "sim/camera.h"
#include "sim/player.h"
#include "sound/sound.h"

namespace {

// Connects the in-game screen to the application's global records. Each frame, hud_ingame_gather
// collects them into a HudView, and hud_ingame_draw runs the drawing pass over it, then executes
// the resulting list and plays the countdown beep. For a key, ingame_keyboard fills a HudKeyWorld,
// lets hud_ingame_key decide, and carries out the effects it returns. The hud_ingame record at the
// end ties these functions to the screen's slots.
bool key_on(int action) {
    return key_state[static_cast<size_t>(action)] != 0;
}

} // namespace

HudView hud_ingame_gather(App& app) {
    HudView view;
    view.game = &app.game;
    view.players = &app.players;
    view.network = &app.network;
    view.camera = &app.camera;
    view.chat = &app.chat;
    view.download = {map_transfer.loading, maptransfer_received(), map_transfer.total};
    view.now = window_time();
    view.width = settings.window_width;
    view.height = settings.window_height;
    view.view_score = key_on(ACTION_VIEW_SCORE);
    view.view_map = key_on(ACTION_VIEW_MAP);
    view.hide_hud = key_on(ACTION_HIDE_HUD);
    view.network_stats = key_on(ACTION_NETWORK_STATS);
    view.chat_shadow = settings.chat_shadow != 0;
    view.show_fps = settings.show_fps != 0;
    view.fps = fps;
    view.measure = hud_text_width;
    if(const KeyBinding* menu = config_find_binding(ACTION_GAME_MENU))
        view.menu_key = window_keyname(menu->key);
    if(const std::optional<AimTarget>& aim = app.tools.aim)
        view.aim = HudAimTarget{aim->player_id, static_cast<HudAimPart>(aim->body_part & 3)};
    view.tracers = app.effects.tracers.items;
    return view;
}

void hud_ingame_draw(App& app, const HudView& view) {
    HudIngame& hud = app.hud;
    hud_ingame_take_menu_flag(hud, app.game);
    HudDrawList list;
    const HudPassEffects effects = hud_ingame_pass(hud, view, list);
    screen_ingame.render_localplayer = effects.render_localplayer;
    hud_draw_execute(list);
    if(effects.beep && sound_enabled(app.sound))
        sound_play_local(app.sound, sound_get(app.sound, sound_countdown_beep(effects.beep)));
}

namespace {

void ingame_init(App& app) {
    app.chat.mode = CHAT_MODE_CLOSED;
    app.hud.cursor_released = false;
    window_mousemode(MouseMode::Captured);
}

void ingame_render_2d(App& app, mu_Context*, float, float) {
    hud_ingame_draw(app, hud_ingame_gather(app));
}

void ingame_keyboard(App& app, int action, int lib_action, int ctrl, int key) {
    HudKeyWorld world;
    world.hud = &app.hud;
    world.chat = &app.chat;
    world.game = &app.game;
    world.players = &app.players;
    world.camera = &app.camera;
    world.connected = app.network.connected;
    world.joined = app.network.joined;
    world.volume = settings.volume;
    world.name = settings.name;
    world.now = window_time();
    if(app.chat.mode != CHAT_MODE_CLOSED && action == ACTION_PASTE)
        world.clipboard = window_clipboard();
    // The tool keys' gate is read before the key can open or close chat or a menu.
    const bool tools_live = hud_tool_keys_live({&app.hud, &app.chat, &app.camera, app.network.joined});
    const HudKeyEffects out = hud_ingame_key(world, action, lib_action, ctrl, key);
    hud_ingame_tool_key(app, action, lib_action, tools_live);
    for(const HudSend& s : out.sends)
        if(app.network.connected)
            network_send(app.network, s.id, s.payload);
    if(out.capture_cursor)
        window_mousemode(*out.capture_cursor ? MouseMode::Captured : MouseMode::Normal);
    if(out.volume) {
        settings.volume = *out.volume;
        if(sound_enabled(app.sound))
            sound_set_volume(app.sound, *out.volume);
    }
    if(out.camera_mode)
        app.camera.mode = *out.camera_mode;
    if(!out.debug_line.empty())
        log_debug("%s", out.debug_line.c_str());
    if(out.leave_game)
        screen_change(app, &screen_serverlist);
    else if(out.open_menu)
        menus_open_over_game(app, &screen_settings);
}

} // namespace

Screen screen_ingame = [] {
    Screen h;
    h.init = ingame_init;
    h.render_3D = hud_ingame_render_3d;
    h.render_2D = ingame_render_2d;
    h.input_keyboard = ingame_keyboard;
    h.input_mouselocation = camera_mouse_look;
    h.input_mouseclick = hud_ingame_mouseclick;
    h.input_mousescroll = hud_ingame_mousescroll;
    h.input_touch = [](App&, const TouchEvent*) {}; // present; the desktop never produces touches
    h.render_world = true;
    return h;
}();
