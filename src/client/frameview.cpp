// SPDX-License-Identifier: GPL-3.0-or-later
// Frame view: the client's RenderScene of one frame with every world-pass hook
// wired to the composition root's records.
#include "client/frameview.h"

#include "base/config.h"
#include "client/app.h"
#include "client/effects.h"
#include "client/gamestate.h"
#include "client/mapobjects.h"
#include "client/network.h"
#include "client/playerview.h"
#include "client/weapons.h"
#include "client/worldview.h"
#include "platform/window.h"
#include "render/effectsdraw.h"
#include "render/kv6draw.h"
#include "sim/camera.h"
#include "world/map.h"

RenderScene frameview_scene(bool map_loading) {
    RenderScene scene{&app_world(), &app_chunks(), map_loading, &app_camera()};
    WorldViewRecords view{&app_effects(), &app_effects_drawer(),
                          &app_kv6(),     &app_models(),
                          &app_world(),   &app_camera(),
                          window_time(),  {gamestate_team_color(app_game(), 0), gamestate_team_color(app_game(), 1)}};
    view.tools = &app_tools();
    view.players = &app_players();
    view.blocks = app_game().local.blocks;
    view.first_person = app_camera().mode == CAMERAMODE_FPS && app_network().joined;
    view.draw_players = [] {
        PlayerViewRecords players{&app_kv6(),   &app_models(), &app_players(), &app_game(),
                                  &app_world(), &app_camera(), window_time()};
        players.last_shot = app_tools().weapon.last_shot;
        players.clip_empty = app_game().local.ammo == 0;
        players.draw_local = hud_active && hud_active->render_localplayer;
        players.show_arms = settings.show_player_arms != 0;
        players.render_distance = settings.render_distance;
        playerview_render(players);
    };
    worldview_hooks(scene, view);
    scene.draw_map_objects = [] {
        const float eye[3] = {app_camera().pos[0], app_camera().pos[1], app_camera().pos[2]};
        const Kv6DrawFrame frame =
            kv6_draw_frame_current(eye, {gamestate_team_color(app_game(), 0), gamestate_team_color(app_game(), 1)});
        mapobjects_render(app_kv6(), app_models(), app_game(), app_world().map, &app_world().lock, frame);
    };
    return scene;
}
