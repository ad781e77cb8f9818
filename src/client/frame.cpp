// SPDX-License-Identifier: GPL-3.0-or-later
// Frame timing state shared with the screens, and the client's fixed step and
// sub-step over the client record.
#include "client/frame.h"

#include "client/app.h"
#include "client/camerainput.h"
#include "client/effects.h"
#include "client/players.h"
#include "client/tooluse.h"
#include "sim/worldquery.h"
#include "world/map.h"

int32_t fps = 0;

void frame_fixed_step(App& app, float now) {
    players_fixed_step(app.players, worldquery_of(app.world), app.camera, app.sound, now);
    const MapWorld world(app.world.map, &app.world.lock);
    EffectSounds sounds;
    effects_fixed_step(app.effects, world, now, sounds);
    effects_play_sounds(app.sound, sounds);
    tooluse_step(app, now);
}

void frame_sub_step(App& app, double step, float now) {
    players_smooth_remote(app.players, static_cast<float>(step));
    camera_update(app, now, static_cast<float>(step));
    map_open_air_at(app.world, app.camera.pos); // a pocket the eye is in shows
    const MapWorld world(app.world.map, &app.world.lock);
    EffectSounds sounds;
    effects_take_collapse_results(app.effects, now, sounds);
    effects_sub_step(app.effects, world, now, static_cast<float>(step), sounds);
    effects_play_sounds(app.sound, sounds);
}
