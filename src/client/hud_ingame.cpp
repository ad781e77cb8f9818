// SPDX-License-Identifier: GPL-3.0-or-later
// The in-game screen's 2D pass: the steps in their order and the shared
// geometry helpers (see hud_ingame.h and hud_ingame_parts.h).
#include "client/hud_ingame.h"

#include <cmath>

#include "client/gamestate.h"
#include "client/hud_ingame_parts.h"
#include "sim/camera.h"
#include "sim/player.h"

// Builds the in-game 2D picture as a draw list from a read-only HudView. hud_ingame_pass runs the
// drawing steps in a fixed order and returns the beep and local-model wishes for the caller to
// carry out. Between frames it changes just the countdown counter in HudIngame; the menu state is
// switched by hud_ingame_take_menu_flag, which should run before the pass so the menu shows in
// that frame.
HudFrame hud_frame(const HudView& view) {
    HudFrame f;
    f.w = static_cast<float>(view.width);
    f.h = static_cast<float>(view.height);
    // Scale against a 600 pixel high window: a height of 1080 gives 1.8. The width plays no part.
    f.s = f.h / 600.0F;
    return f;
}

// Without a measure function each byte counts as half the text size: 4 bytes at size 16 give 32
// pixels.
float hud_measure(const HudView& view, std::string_view text, float size, int font) {
    if(view.measure)
        return view.measure(text, size, font);
    return static_cast<float>(text.size()) * size * 0.5F;
}

const Player& hud_local_player(const HudView& view) {
    return view.players->slot[view.players->local_player_id];
}

HudColor hud_team_color(const HudView& view, int team) {
    if(team != 0 && team != 1)
        return {};
    return hud_color_word(gamestate_team_color(*view.game, team));
}

// Radians from +z towards +x: (0, 1) gives 0 and (1, 0) gives pi / 2.
float hud_heading(float x, float z) {
    return std::atan2(x, z);
}

// Sets local on every path, and to false when it returns nullptr. Following needs a valid id and a
// connected player; following oneself counts as local.
const Player* hud_viewed_player(const HudView& view, bool& local) {
    const Camera& cam = *view.camera;
    local = false;
    if(cam.mode == CAMERAMODE_FPS) {
        local = true;
        return &hud_local_player(view);
    }
    const bool following = cam.mode == CAMERAMODE_FOLLOW || (cam.mode == CAMERAMODE_SPECTATOR && cam.follow);
    if(following && cam.follow_id >= 0 && cam.follow_id < PLAYERS_MAX) {
        const Player& p = view.players->slot[static_cast<size_t>(cam.follow_id)];
        if(p.connected) {
            local = cam.follow_id == view.players->local_player_id;
            return &p;
        }
    }
    return nullptr;
}

HudPassEffects hud_ingame_pass(HudIngame& hud, const HudView& view, HudDrawList& list) {
    list.items.clear();
    HudPassEffects effects;
    const Player& local = hud_local_player(view);
    // Worked out before the early returns, so it also holds while loading or with the HUD hidden.
    // The model is left out for team -1 and behind an open menu in first person.
    effects.render_localplayer =
        local.team != -1 && !(hud.menu != HudMenu::NONE && view.camera->mode == CAMERAMODE_FPS);

    // Drawn ahead of both returns below, so the graph shows during a download and with the HUD
    // hidden.
    if(view.network_stats)
        hud_draw_network_graph(view, list);
    if(view.download.loading) {
        hud_draw_download(view, list);
        return effects;
    }
    if(view.hide_hud)
        return effects;
    const bool overview = view.camera->mode == CAMERAMODE_OVERVIEW;
    hud_draw_menus(hud, view, list);
    if(view.view_score || overview)
        hud_draw_scoreboard(view, list);
    const int countdown = hud_draw_spectator(view, list);
    // Beeps once per value: frames with 3, 3, 2 beep at the first 3 and at the 2.
    if(countdown >= 1 && countdown <= 3 && countdown != hud.sound_counter)
        effects.beep = countdown;
    hud.sound_counter = countdown >= 0 ? countdown : 0; // a later countdown beeps anew
    hud_draw_sight(view, list);
    hud_draw_damage(view, list);
    hud_draw_health_counters(view, list);
    hud_draw_palette(view, list);
    if(!overview)
        hud_draw_chat(view, list);
    else
        hud_draw_controls_help(view, list);
    hud_draw_capture_bar(view, list);
    if(!overview)
        hud_draw_map(view, list);
    hud_draw_aim_exit_notice_fps(hud, view, list);
    return effects;
}

void hud_ingame_take_menu_flag(HudIngame& hud, GameState& game) {
    if(!game.team_menu_open)
        return;
    // Taking the flag makes the request work once; left set, it would reopen the menu on every
    // call.
    game.team_menu_open = false;
    hud.menu = HudMenu::TEAM;
    hud.chosen_team = HUD_NO_TEAM;
}
