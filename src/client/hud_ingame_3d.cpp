// SPDX-License-Identifier: GPL-3.0-or-later
// The in-game screen's 3D items, drawn with their own projection (1.2217305
// rad vertical field of view, near 0.1, far 128), an identity view and the
// depth range narrowed to [0, 0.05] so that they lie over the world: the tool
// bar while switching tools, the team menu's figures, the weapon menu's guns,
// and the status object (the carried intel or the nearby territory marker).
#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "base/config.h"
#include "base/constants.h"
#include "client/app.h"
#include "client/gamestate.h"
#include "client/hud_ingame.h"
#include "model/modelset.h"
#include "model/playerpose.h"
#include "platform/window.h"
#include "render/kv6draw.h"
#include "render/matrix.h"
#include "render/playerdraw.h"
#include "sim/camera.h"
#include "sim/player.h"

namespace {

// Draws a handful of KV6 models over the current frame, each placed by writing the shared global
// matrix_model. hud_ingame_render_3d supplies the window clock, and hud_ingame_render_3d_at saves
// the global projection and view, installs its own, runs the helpers and puts both back. The
// helpers rely on that setup and on the single Kv6DrawFrame handed to them. Turning angles come
// straight from `now`, so nothing is stored between frames and equal times give equal pictures.
constexpr float DEG = 3.14159265F / 180.0F;

// Weapon 0 and every value above 2 end at Semi, so the result is a gun for any byte.
ModelId gun_model(uint8_t weapon) {
    switch(weapon) {
    case 1: return ModelId::Smg;
    case 2: return ModelId::Shotgun;
    default: return ModelId::Semi;
    }
}

// Draws a model turned by `turn` radians about the vertical axis through its
// centre, the centre at (x, y, z) of the item space.
void draw_turning(App& app, ModelId id, float x, float y, float z, float turn, float scale, int team,
                  const Kv6DrawFrame& frame) {
    Kv6Model& model = modelset_get(app.models, id);
    if(model.size_x == 0)
        return;
    glm_mat4_identity(matrix_model);
    vec3 at = {x, y, z};
    glm_translate(matrix_model, at);
    glm_rotate_y(matrix_model, turn, matrix_model);
    glm_scale_uni(matrix_model, scale);
    const float s = model.scale;
    vec3 centre = {-(model.size_x / 2.0F - model.pivot_x) * s, -(model.size_z / 2.0F - model.pivot_z) * s,
                   -(model.size_y / 2.0F - model.pivot_y) * s};
    glm_translate(matrix_model, centre);
    matrix_upload();
    kv6_render(app.kv6, model, team, frame);
}

void draw_tool_bar(App& app, const Player& local, const LocalCounters& counters, float now, const Kv6DrawFrame& frame) {
    const float turn = now * 57.4F * DEG;
    const std::array<bool, 4> shown = {true, counters.blocks > 0, counters.ammo + counters.ammo_reserve > 0,
                                       counters.grenades > 0};
    const std::array<ModelId, 4> models = {ModelId::Spade, ModelId::Block, gun_model(local.weapon), ModelId::Grenade};
    Kv6Model& block = modelset_get(app.models, ModelId::Block);
    block.tint = {local.block_color[0] / 255.0F, local.block_color[1] / 255.0F, local.block_color[2] / 255.0F};
    for(size_t slot = 0; slot < 4; slot++) {
        if(!shown[slot])
            continue;
        const bool held = local.held_tool == slot;
        draw_turning(app, models[slot], -2.25F + 1.5F * static_cast<float>(slot), held ? -2.0F : -1.5F, -6.0F, turn,
                     held ? 1.5F : 1.0F, 255, frame);
    }
}

void draw_team_figures(App& app, const Kv6DrawFrame& frame) {
    const std::array<float, 2> xs = {-1.4F, 1.4F};
    const std::array<float, 2> turns = {-1.1780972F, -1.9634954F};
    for(int team = 0; team < 2; team++) {
        PlayerPoseInput in;
        const float turn = turns[static_cast<size_t>(team)];
        in.eye = {xs[static_cast<size_t>(team)], -2.0F, -3.0F};
        in.pos = in.eye;
        in.orientation = {std::cos(turn), 0.0F, -std::sin(turn)};
        in.orientation_smooth = in.orientation;
        in.tool = HeldTool::Gun;
        in.team = team;
        PlayerPose pose;
        player_pose_body(app.models, in, pose);
        playerdraw_pose(app.kv6, app.models, pose, frame);
    }
}

void draw_status_object(App& app, const GameState& game, const Player& local, uint8_t local_id, float now,
                        const Kv6DrawFrame& frame) {
    const float turn = now * 57.4F * DEG;
    if(game.mode == GAME_MODE_CTF) {
        for(int t = 0; t < 2; t++)
            if((game.ctf.intel_flags & (1u << t)) && game.ctf.intel[static_cast<size_t>(t)].carrier == local_id)
                draw_turning(app, ModelId::Intel, 0.0F, -2.0F, -6.0F, turn, 1.0F, t, frame);
        return;
    }
    if(game.mode != GAME_MODE_TC)
        return;
    const int count = std::min<int>(game.tc.count, TcModeData::max_territories);
    for(int i = 0; i < count; i++) {
        const Territory& ter = game.tc.territories[static_cast<size_t>(i)];
        const std::array<float, 3> at = point_wire_to_game(ter.x, ter.y, ter.z);
        const float dx = local.pos.x - at[0], dy = local.pos.y - at[1], dz = local.pos.z - at[2];
        if(dx * dx + dy * dy + dz * dz <= 20.0F * 20.0F) {
            draw_turning(app, ModelId::Tent, 0.0F, -2.0F, -6.0F, turn, 1.0F, ter.team <= 1 ? ter.team : 255, frame);
            return;
        }
    }
}

} // namespace

void hud_ingame_render_3d(App& app) {
    hud_ingame_render_3d_at(app, window_time());
}

void hud_ingame_render_3d_at(App& app, float now) {
    hud_ingame_take_menu_flag(app.hud, app.game); // the menu of this very frame
    const GameState& game = app.game;
    Players& players = app.players;
    Player& local = players.slot[players.local_player_id];
    const Camera& cam = app.camera;
    const HudIngame& hud = app.hud;

    mat4 saved_projection, saved_view;
    glm_mat4_copy(matrix_projection, saved_projection);
    glm_mat4_copy(matrix_view, saved_view);
    glDepthRange(0.0, 0.05);
    const float aspect = settings.window_height > 0
                             ? static_cast<float>(settings.window_width) / static_cast<float>(settings.window_height)
                             : 1.0F;
    glm_perspective(1.2217305F, aspect, 0.1F, 128.0F, matrix_projection);
    matrix_upload_p();
    glm_mat4_identity(matrix_view);
    const float origin[3] = {0.0F, 0.0F, 0.0F};
    Kv6DrawFrame frame = kv6_draw_frame_current(origin, {gamestate_team_color(game, 0), gamestate_team_color(game, 1)});

    if(cam.mode == CAMERAMODE_FPS && local.item_switching) {
        local.input_buttons &= static_cast<uint8_t>(~BUTTON_SECONDARY);
        draw_tool_bar(app, local, game.local, now, frame);
    }
    if(hud.menu == HudMenu::TEAM) {
        draw_team_figures(app, frame);
    } else if(hud.menu == HudMenu::WEAPON) {
        const float turn = now * 90.0F * DEG;
        for(int w = 0; w < 3; w++)
            draw_turning(app, gun_model(static_cast<uint8_t>(w)), -1.5F + 1.5F * static_cast<float>(w), -1.25F, -3.25F,
                         turn, 1.0F, 255, frame);
    }
    draw_status_object(app, game, local, players.local_player_id, now, frame);

    glm_mat4_identity(matrix_model);
    glm_mat4_copy(saved_view, matrix_view);
    glm_mat4_copy(saved_projection, matrix_projection);
    matrix_upload_p();
    matrix_upload();
    glDepthRange(0.0, 1.0);
}
