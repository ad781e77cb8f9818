// SPDX-License-Identifier: GPL-3.0-or-later
// The in-game screen's map items: the territory capture bar, the full map
// and the minimap with their markers. Map pictures show map-store columns:
// screen x follows map x, screen downwards follows map y (the game frame's z).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/constants.h"
#include "client/gamestate.h"
#include "client/hud_ingame_parts.h"
#include "sim/camera.h"
#include "sim/player.h"
#include "sim/tracer.h"

namespace {

// Adds the capture bar and one of two map views to a draw list, without drawing anything itself.
// draw_full_map and draw_minimap each fill a MapPlacement, add the map picture, then pass the
// placement to draw_markers, so both views share the code for icons and arrows. Items paint in the
// order added, so backgrounds come first. Lengths are multiplied by the frame's scale s to grow
// with the window.
constexpr HudColor BLACK = {0.0F, 0.0F, 0.0F, 1.0F};
constexpr HudColor CYAN = {0.0F, 1.0F, 1.0F, 1.0F};
constexpr float MAP_SIDE = 512.0F;
constexpr float PI = 3.14159265F;

HudColor darkened(HudColor c) {
    return {c.r * 0.94F, c.g * 0.94F, c.b * 0.94F, 1.0F};
}

// Where map columns land on the screen: column (mx, my) at (x0 + (mx - m0x)
// * scale, y0 - (my - m0y) * scale), kept to the rectangle when clip is set.
struct MapPlacement {
    // (x0, y0) is the top-left corner on the screen, and m0x, m0y the map column shown there.
    float x0 = 0, y0 = 0, scale = 1;
    float m0x = 0, m0y = 0, span = MAP_SIDE; // shown columns: m0 .. m0 + span
    bool clip = false;
    // On false, sx and sy are left unset, so callers must test the result. With x0 = 500, m0x =
    // 100 and scale 2, column 110 lands at x = 520.
    bool place(float mx, float my, float& sx, float& sy) const {
        // NaN fails every comparison and would slip through the clip test, so it is refused first.
        if(!std::isfinite(mx) || !std::isfinite(my))
            return false;
        // Only the point itself is tested; an icon near the edge may stick out by half its side.
        if(clip && (mx < m0x || my < m0y || mx > m0x + span || my > m0y + span))
            return false;
        sx = x0 + (mx - m0x) * scale;
        sy = y0 - (my - m0y) * scale;
        return true;
    }
};

void marker(HudDrawList& list, const MapPlacement& at, HudPicture picture, float mx, float my, float side,
            HudColor color) {
    float x, y;
    if(at.place(mx, my, x, y)) {
        hud_picture(list, picture, x - side / 2.0F, y + side / 2.0F, side, side, color);
        list.items.back().rim = true;
    }
}

void arrow(HudDrawList& list, const MapPlacement& at, float mx, float my, float heading, float side, HudColor color) {
    float x, y;
    if(at.place(mx, my, x, y)) {
        hud_picture_turned(list, HudPicture::PLAYER_ARROW, x, y, side, side, heading + PI, color);
        list.items.back().rim = true;
    }
}

void draw_markers(const HudView& view, HudDrawList& list, const MapPlacement& at, float icon) {
    const GameState& game = *view.game;
    if(game.mode == GAME_MODE_CTF) {
        for(int t = 0; t < 2; t++) {
            const HudColor color = darkened(hud_team_color(view, t));
            const auto& base = game.ctf.base[static_cast<size_t>(t)];
            marker(list, at, HudPicture::TENT, base.x, base.y, icon, color);
            const auto& intel = game.ctf.intel[static_cast<size_t>(t)];
            // The base is marked regardless, but the intel only while its bit is clear, since a
            // set bit means that a player carries it.
            if(!(game.ctf.intel_flags & (1u << t)))
                marker(list, at, HudPicture::INTEL, intel.x, intel.y, icon, hud_team_color(view, t));
        }
    } else if(game.mode == GAME_MODE_TC) {
        const int count = std::min<int>(game.tc.count, TcModeData::max_territories);
        for(int i = 0; i < count; i++) {
            const Territory& ter = game.tc.territories[static_cast<size_t>(i)];
            // Owners above 1 are no team and get black, which also keeps them out of the team
            // colour lookup.
            const HudColor color = ter.team <= 1 ? darkened(hud_team_color(view, ter.team)) : BLACK;
            marker(list, at, HudPicture::TERRITORY, ter.x, ter.y, icon, color);
        }
    }
    const Player& local = hud_local_player(view);
    for(int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = view.players->slot[static_cast<size_t>(id)];
        // The local player is left out because the camera arrow below stands for them; players on
        // neither team are not shown.
        if(!p.connected || !p.alive || id == view.players->local_player_id || (p.team != 0 && p.team != 1))
            continue;
        // A viewer on team -1 sees both teams, anyone else just their own.
        if(local.team != -1 && p.team != local.team)
            continue;
        arrow(list, at, p.pos.x, p.pos.z, hud_heading(p.orientation.x, p.orientation.z), icon,
              hud_team_color(view, p.team));
    }
    // The arrow marks the camera, not the player, so it stays right when the view is elsewhere.
    // Being last, it lies on top.
    const Camera& cam = *view.camera;
    arrow(list, at, cam.pos[0], cam.pos[2], cam.ry, icon, CYAN);
}

void draw_full_map(const HudView& view, HudDrawList& list, const HudFrame& f) {
    const float side = MAP_SIDE * f.s;
    MapPlacement at;
    at.scale = f.s;
    // Centres the square: with a height of 600 and s = 1, the top edge is (600 + 512) / 2 = 556
    // and the bottom edge 44.
    at.x0 = (f.w - side) / 2.0F;
    at.y0 = (f.h + side) / 2.0F;
    hud_picture(list, HudPicture::MINIMAP, at.x0, at.y0, side, side);
    const float size = 16.0F * f.s;
    for(int i = 0; i < 8; i++) {
        // Each of the 8 cells is 64 columns wide, so the first label is centred at 32 and the last
        // at 480, times s. Letters run above the top edge and digits down the left side.
        const float centre = (static_cast<float>(i) + 0.5F) * 64.0F * f.s;
        const char letter[2] = {static_cast<char>('A' + i), 0};
        const char digit[2] = {static_cast<char>('1' + i), 0};
        hud_text(list, letter, at.x0 + centre, at.y0 + size, size, {}, HudAlign::CENTRE);
        hud_text(list, digit, at.x0 - 4.0F * f.s, at.y0 - centre + size / 2.0F, size, {}, HudAlign::RIGHT);
    }
    // Tracers are added before the markers so that player arrows and icons cover them.
    for(const Tracer& t : view.tracers) {
        float x, y;
        if(at.place(t.position.x, t.position.z, x, y))
            hud_picture_turned(list, HudPicture::TRACER, x, y, 8.0F * f.s, 8.0F * f.s,
                               hud_heading(t.velocity.x, t.velocity.z) + PI);
    }
    draw_markers(view, list, at, 12.0F * f.s);
}

// Column 130.5 gives 130 / 64 = 2, shown as C or 3. Values off the map are held to the cells 0 to
// 7, and a non-finite one becomes 0 because its cast to int would be undefined.
int grid_cell(float v) {
    if(!std::isfinite(v))
        return 0;
    return std::clamp(static_cast<int>(v) / 64, 0, 7);
}

void draw_minimap(const HudView& view, HudDrawList& list, const HudFrame& f) {
    const Camera& cam = *view.camera;
    const float span = 128.0F;
    const float side = span * f.s;
    MapPlacement at;
    at.clip = true;
    at.span = span;
    at.scale = f.s;
    at.x0 = f.w - side - 10.0F * f.s;
    // The 30 * s above the map leaves room for the cell name, whose top is 20 * s over the map's
    // edge.
    at.y0 = f.h - 30.0F * f.s;
    // The shown square stays on the map: at its edges the camera moves off centre.
    const auto start = [&](float v) {
        // The start is held to 0..384: a camera at 300.7 gives 300 - 64 = 236, one at 20 gives 0
        // and one at 500 gives 384.
        return std::isfinite(v) ? std::clamp(std::floor(v) - span / 2.0F, 0.0F, MAP_SIDE - span) : 0.0F;
    };
    at.m0x = start(cam.pos[0]);
    at.m0y = start(cam.pos[2]);
    const float frame = 2.0F * f.s;
    // The border is a larger black rectangle that the map picture then covers, so it has to be
    // added first.
    hud_rect(list, at.x0 - frame, at.y0 + frame, side + 2.0F * frame, side + 2.0F * frame, BLACK);
    hud_picture(list, HudPicture::MINIMAP, at.x0, at.y0, side, side);
    // back() is still the map picture here, so these lines must directly follow hud_picture. A
    // start of 236 gives u = 0.461, and the region is always a quarter of the texture each way.
    list.items.back().u = at.m0x / MAP_SIDE;
    list.items.back().v = at.m0y / MAP_SIDE;
    list.items.back().du = span / MAP_SIDE;
    list.items.back().dv = span / MAP_SIDE;
    const char name[3] = {static_cast<char>('A' + grid_cell(cam.pos[0])),
                          static_cast<char>('1' + grid_cell(cam.pos[2])), 0};
    hud_text(list, name, at.x0 + side / 2.0F, at.y0 + 20.0F * f.s, 16.0F * f.s,
             hud_team_color(view, hud_local_player(view).team), HudAlign::CENTRE);
    draw_markers(view, list, at, 10.0F * f.s);
}

} // namespace

void hud_draw_capture_bar(const HudView& view, HudDrawList& list) {
    const GameState& game = *view.game;
    if(game.mode != GAME_MODE_TC)
        return;
    const CaptureProgress& cap = game.progress;
    const int count = std::min<int>(game.tc.count, TcModeData::max_territories);
    if(cap.territory >= count)
        return;
    const Territory& ter = game.tc.territories[cap.territory];
    if(cap.team == ter.team)
        return;
    const Player& local = hud_local_player(view);
    // Territory in the wire frame (x, y, z down) against the player in the game frame.
    const std::array<float, 3> at = point_wire_to_game(ter.x, ter.y, ter.z);
    const float dx = local.pos.x - at[0];
    const float dy = local.pos.y - at[1];
    const float dz = local.pos.z - at[2];
    if(!(dx * dx + dy * dy + dz * dz <= 20.0F * 20.0F))
        return;
    const HudFrame f = hud_frame(view);
    const float w = 200.0F * f.s;
    const float h = 12.0F * f.s;
    const float x = (f.w - w) / 2.0F;
    const float y = 0.85F * f.h;
    float part = cap.progress + cap.rate * 0.05F * (view.now - cap.start_time);
    part = std::isfinite(part) ? std::clamp(part, 0.0F, 1.0F) : 0.0F;
    hud_rect(list, x, y, w, h, ter.team <= 1 ? hud_team_color(view, ter.team) : BLACK);
    hud_rect(list, x, y, w * part, h, hud_team_color(view, cap.team));
}

// view_map picks exactly one view, and both work from the same frame measurements.
void hud_draw_map(const HudView& view, HudDrawList& list) {
    const HudFrame f = hud_frame(view);
    if(view.view_map)
        draw_full_map(view, list, f);
    else
        draw_minimap(view, list, f);
}
