// SPDX-License-Identifier: GPL-3.0-or-later
// The in-game screen's 2D pass split by area: the steps each file draws, and
// the small geometry they share (reference units of the 800 x 600 window).
#pragma once

#include <string_view>

#include "client/hud_ingame.h"

struct App;

struct Player;

// Reference unit in pixels (window height / 600) and the window's sizes.
struct HudFrame {
    float s = 1.0F; // height / 600
    float w = 800.0F;
    float h = 600.0F;
};

HudFrame hud_frame(const HudView& view);
float hud_measure(const HudView& view, std::string_view text, float size, int font = 0);
const Player& hud_local_player(const HudView& view);
HudColor hud_team_color(const HudView& view, int team);
// Heading of a game-frame direction (x, z): atan2(x, z).
float hud_heading(float x, float z);

// hud_ingame_panels.cpp
void hud_draw_network_graph(const HudView& view, HudDrawList& list);
void hud_draw_download(const HudView& view, HudDrawList& list);
void hud_draw_menus(const HudIngame& hud, const HudView& view, HudDrawList& list);
void hud_draw_scoreboard(const HudView& view, HudDrawList& list);
// The weapon menu's names (Rifle, SMG, Shotgun) under the three guns.
void hud_draw_weapon_names(const HudView& view, HudDrawList& list);
// Window y (upwards) of the bottom of the scoreboard's lowest line of names.
float hud_scoreboard_bottom(const HudView& view);
int hud_draw_spectator(const HudView& view, HudDrawList& list); // the countdown value shown, or -1

// hud_ingame_status.cpp
void hud_draw_sight(const HudView& view, HudDrawList& list);
void hud_draw_damage(const HudView& view, HudDrawList& list);
void hud_draw_health_counters(const HudView& view, HudDrawList& list);
void hud_draw_palette(const HudView& view, HudDrawList& list);
void hud_draw_chat(const HudView& view, HudDrawList& list);
void hud_draw_controls_help(const HudView& view, HudDrawList& list);
void hud_draw_aim_exit_notice_fps(const HudIngame& hud, const HudView& view, HudDrawList& list);

// hud_ingame_map.cpp
void hud_draw_capture_bar(const HudView& view, HudDrawList& list);
void hud_draw_map(const HudView& view, HudDrawList& list);
