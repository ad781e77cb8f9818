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

RenderScene frameview_scene(App& app, bool map_loading) {
    RenderScene scene{&app.world, &app.chunks, map_loading, &app.camera};
    WorldViewRecords view{&app.effects,  &app.effects_drawer,
                          &app.kv6,      &app.models,
                          &app.world,    &app.camera,
                          window_time(), {gamestate_team_color(app.game, 0), gamestate_team_color(app.game, 1)}};
    view.tools = &app.tools;
    view.players = &app.players;
    view.blocks = app.game.local.blocks;
    view.first_person = app.camera.mode == CAMERAMODE_FPS && app.network.joined;
    view.draw_players = [&app] {
        PlayerViewRecords players{&app.kv6,   &app.models, &app.players, &app.game,
                                  &app.world, &app.camera, window_time()};
        players.last_shot = app.tools.weapon.last_shot;
        players.clip_empty = app.game.local.ammo == 0;
        players.draw_local = app.screen && app.screen->render_localplayer;
        players.show_arms = settings.show_player_arms != 0;
        players.render_distance = settings.render_distance;
        playerview_render(players);
    };
    worldview_hooks(scene, view);
    scene.draw_map_objects = [&app] {
        const float eye[3] = {app.camera.pos[0], app.camera.pos[1], app.camera.pos[2]};
        const Kv6DrawFrame frame =
            kv6_draw_frame_current(eye, {gamestate_team_color(app.game, 0), gamestate_team_color(app.game, 1)});
        mapobjects_render(app.kv6, app.models, app.game, app.world.map, &app.world.lock, frame);
    };
    return scene;
}

RenderLayers frameview_layers(App& app) {
    RenderLayers layers;
    Screen* screen = app.screen;
    if(!screen)
        return layers;
    layers.world = screen->render_world;
    if(screen->render_3D)
        layers.draw_3d = [&app, screen] { screen->render_3D(app); };
    if(screen->render_2D)
        layers.draw_2d = [&app, screen](mu_Context* ctx, float sx, float sy) { screen->render_2D(app, ctx, sx, sy); };
    layers.ctx = screen->ctx;
    if(screen->ui_images)
        layers.icons = [&app, screen](int icon_id, bool* square) { return screen->ui_images(app, icon_id, square); };
    return layers;
}
