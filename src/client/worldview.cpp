// SPDX-License-Identifier: GPL-3.0-or-later
// World view: the world-pass hooks over the effects and the models.
#include "client/worldview.h"

#include <GL/glew.h>

#include "base/config.h"
#include "client/effects.h"
#include "client/weapons.h"
#include "render/effectsdraw.h"
#include "render/matrix.h"
#include "sim/camera.h"
#include "sim/worldquery.h"
#include "world/map.h"

namespace {

EffectsView effects_view(const WorldViewRecords& r) {
    EffectsView view;
    view.renderer = r.renderer;
    // The models are passed on only together with a renderer, so a view that has models also has
    // something to draw them with.
    view.models = r.renderer ? r.models : nullptr;
    const float eye[3] = {r.camera->pos[0], r.camera->pos[1], r.camera->pos[2]};
    view.frame = kv6_draw_frame_current(eye, r.team_colors);
    view.camera = {eye[0], eye[1], eye[2]};
    view.render_distance = settings.render_distance;
    view.now = r.now;
    if(r.world) {
        view.map = &r.world->map;
        view.lock = &r.world->lock;
    }
    return view;
}

void draw_debris(const Effects& fx) {
    if(fx.debris.empty())
        return;
    // Opaque like the blocks it fell from: the mesh's alpha is not blended,
    // so the ground it lands on never shows through it.
    matrix_push(matrix_model);
    for(const FallingDebris& d : fx.debris)
        effectsdraw_debris(d.body, d.faces);
    matrix_pop(matrix_model);
    matrix_upload();
}

} // namespace

std::vector<CursorCell> worldview_cursor_cells(const WorldViewRecords& r) {
    if(!r.tools || !r.players || !r.world || !r.first_person)
        return {};
    const Player& me = r.players->slot[r.players->local_player_id];
    if(!me.alive || me.held_tool != TOOL_BLOCK || (me.input_keys & INPUT_SPRINT))
        return {};
    const MapWorld query(r.world->map, &r.world->lock);
    const std::optional<Cell> target = weapons_build_target(query, *r.camera);
    const Vec3 eye = {r.camera->pos[0], r.camera->pos[1], r.camera->pos[2]};
    // The target may still be empty here; the dereference below relies on the check not answering
    // OK for an empty one.
    if(build_target_check(target, eye) != BuildCheck::OK)
        return {};
    return build_cursor_cells(r.tools->line, (me.input_buttons & BUTTON_SECONDARY) != 0, *target, r.blocks);
}

void worldview_hooks(RenderScene& scene, const WorldViewRecords& records) {
    const WorldViewRecords r = records;
    scene.draw_objects = [r] {
        const EffectsView view = effects_view(r);
        effectsdraw_particles(*r.drawer, r.effects->particles, view);
        effectsdraw_tracers(r.effects->tracers, view);
        effectsdraw_grenades(r.effects->grenades, view);
    };
    scene.draw_damage = [r] { effectsdraw_block_damage(*r.drawer, r.effects->damage); };
    scene.draw_after_world = [r] {
        const std::vector<CursorCell> cursor = worldview_cursor_cells(r);
        effectsdraw_build_cursor(cursor);
        if(r.draw_players)
            r.draw_players();
        draw_debris(*r.effects);
    };
}
