// SPDX-License-Identifier: GPL-3.0-or-later
// Effects: the steps of grenades, tracers, particles and falling debris, the
// collapse results turned into falling bodies, and blocks the server removes.
#include "client/effects.h"

#include <utility>

#include "base/log.h"
#include "world/collapse.h"
#include "world/debris.h"
#include "world/map.h"

// The source is left with an empty Tesselator, so its destructor does not free the faces that now
// belong to this object. Being noexcept lets a vector move its elements when it grows.
FallingDebris::FallingDebris(FallingDebris&& other) noexcept
    : body(std::move(other.body)), faces(std::exchange(other.faces, Tesselator{})) {}

FallingDebris& FallingDebris::operator=(FallingDebris&& other) noexcept {
    // Without this test a self-assignment would free the faces it is about to keep.
    if(this != &other) {
        // The old faces must be freed before they are overwritten, or nothing would own them any
        // more.
        tesselator_free(faces);
        body = std::move(other.body);
        faces = std::exchange(other.faces, Tesselator{});
    }
    return *this;
}

FallingDebris::~FallingDebris() {
    tesselator_free(faces);
}

bool effects_add_grenade(Effects& fx, float fuse, Vec3 position, Vec3 velocity, float now) {
    // Tested before adding, so a failure of grenade_add below can be reported as a full list.
    if(!grenade_valid(fuse, position, velocity)) {
        log_warn("Grenade dropped: fuse or motion not finite");
        return false;
    }
    if(!grenade_add(fx.grenades, fuse, position, velocity, now)) {
        log_warn("Grenade dropped: %zu grenades already in flight", fx.grenades.items.size());
        return false;
    }
    return true;
}

void effects_fixed_step(Effects& fx, const WorldQuery& world, float now, EffectSounds& sounds) {
    std::vector<GrenadeSound> events;
    grenades_step(fx.grenades, world, fx.particles, fx.rng, now, events);
    for(const GrenadeSound& e : events) {
        sounds.push_back({e.explosion ? sound_explosion(e.water) : SoundId::GRENADEBOUNCE, e.position});
    }
}

namespace {

// Steps the falling bodies and removes those that broke. Removal does not keep the order of
// fx.debris.
void debris_step(Effects& fx, const WorldQuery& world, float now, float dt, EffectSounds& sounds) {
    for(size_t i = 0; i < fx.debris.size();) {
        DebrisBody& body = fx.debris[i].body;
        const DebrisEvent event = debris_update(body, world, dt);
        if(event == DebrisEvent::BOUNCED)
            sounds.push_back({SoundId::BOUNCE, body.position});
        if(event != DebrisEvent::BROKE) {
            ++i;
            continue;
        }
        debris_break_up(body, fx.particles, fx.rng, now);
        // The last body fills the gap and i stays put, so the moved body is still stepped. With
        // four bodies and number 1 broken, body 3 moves to place 1 and is handled next. The test
        // avoids moving the last body onto itself.
        if(i + 1 != fx.debris.size())
            fx.debris[i] = std::move(fx.debris.back());
        fx.debris.pop_back();
    }
}

} // namespace

void effects_sub_step(Effects& fx, const WorldQuery& world, float now, float dt, EffectSounds& sounds) {
    std::vector<Vec3> impacts;
    tracers_update(fx.tracers, now, dt, impacts);
    for(Vec3 at : impacts)
        sounds.push_back({SoundId::IMPACT, at});
    // Particles move before the debris, so those added by a body breaking up now first move in the
    // next sub-step. Sounds are only collected here; effects_play_sounds plays them.
    particles_update(fx.particles, world, now, dt);
    debris_step(fx, world, now, dt, sounds);
}

// Takes over `fallen`: each way out releases it, so the caller must not release it again.
void effects_add_debris(Effects& fx, Debris& fallen, float now, EffectSounds& sounds) {
    std::vector<DebrisVoxel> voxels;
    if(fallen.voxels) {
        voxels.reserve(fallen.voxels->size);
        hashtable_for_each(*fallen.voxels, [&](uint32_t key, uint32_t color) {
            voxels.push_back({debris_key_x(key), debris_key_y(key), debris_key_z(key), color});
        });
    }
    if(voxels.empty()) {
        collapse_debris_release(fallen);
        return;
    }
    FallingDebris body;
    body.body = debris_body_make(std::move(voxels), fx.rng);
    // Queued before the limit is tested, so a body that breaks up at once is heard too.
    sounds.push_back({SoundId::DEBRIS, body.body.position});
    if(fx.debris.size() >= EFFECTS_DEBRIS_MAX) {
        // Too many in the air: this one breaks up where it stood.
        debris_break_up(body.body, fx.particles, fx.rng, now);
        collapse_debris_release(fallen);
        return;
    }
    // The faces must be taken before the release, which then finds an empty Tesselator in `fallen`
    // and cannot touch what the body now owns.
    body.faces = std::exchange(fallen.faces, Tesselator{});
    collapse_debris_release(fallen);
    fx.debris.push_back(std::move(body));
}

void effects_take_collapse_results(Effects& fx, float now, EffectSounds& sounds) {
    // The count is read once, so results that arrive during the loop wait for the next call.
    for(uint32_t n = channel_count(collapse_results); n > 0; n--) {
        Debris fallen;
        channel_pop(collapse_results, fallen);
        effects_add_debris(fx, fallen, now, sounds);
    }
}

bool effects_remove_block(Effects& fx, World& world, Cell cell, float now, bool burst) {
    if(cell.x < 0 || cell.x >= MAP_WIDTH || cell.z < 0 || cell.z >= MAP_LENGTH || cell.y < 0 || cell.y >= MAP_DEPTH)
        return false;
    // Solidity and colour must be read before map_set_block clears the cell, as the burst and the
    // return value need the old block.
    const bool solid = map_solid_at(world, cell.x, cell.y, cell.z);
    const uint32_t color = map_color_at(world, cell.x, cell.y, cell.z);
    map_set_block(world, cell.x, cell.y, cell.z, BLOCK_REMOVE);
    // Forgetting the damage keeps a block placed here later from inheriting it.
    fx.damage.entries.erase(block_damage_key(cell));
    // Requested after the removal, so that the collapse check works on the map without this block.
    collapse_request(world, cell.x, cell.y, cell.z);
    if(burst && solid) {
        // Half a unit on each axis gives the middle of the cell: (10, 20, 30) becomes (10.5, 20.5,
        // 30.5).
        const Vec3 centre = {static_cast<float>(cell.x) + 0.5F, static_cast<float>(cell.y) + 0.5F,
                             static_cast<float>(cell.z) + 0.5F};
        particle_burst(fx.particles, fx.rng, color, centre, 2.5F, 0.25F, now);
    }
    return solid;
}

void effects_remove_grenade_cube(Effects& fx, World& world, Cell centre, float now) {
    for(int dx = -1; dx <= 1; dx++)
        for(int dy = -1; dy <= 1; dy++)
            for(int dz = -1; dz <= 1; dz++) {
                const Cell c = {centre.x + dx, centre.y + dy, centre.z + dz};
                // Layers 0 and 1 are kept. A centre at y = 2 covers layers 1 to 3, so 18 of the 27
                // cells are passed on. Cells outside the map are turned away by
                // effects_remove_block.
                if(c.y > 1)
                    effects_remove_block(fx, world, c, now, false);
            }
}

// The list is not emptied here; a caller that passes it again without clearing it repeats the
// sounds.
void effects_play_sounds(SoundSystem& sound, const EffectSounds& sounds) {
    if(!sound_enabled(sound))
        return;
    for(const EffectSound& s : sounds) {
        const float at[3] = {s.position.x, s.position.y, s.position.z};
        sound_play_at(sound, false, sound_get(sound, s.sound), -1, at);
    }
}

void effects_clear(Effects& fx) {
    fx.grenades.items.clear();
    fx.tracers.items.clear();
    fx.particles.items.clear();
    // Destroying the bodies also frees their faces, through ~FallingDebris.
    fx.debris.clear();
    fx.damage.entries.clear();
}
