// SPDX-License-Identifier: GPL-3.0-or-later
// The client's effect glue on small maps built in code: grenades refused or
// flying, bouncing and exploding, blocks the server removes, a cut-off tower
// that the collapse worker hands over and that falls and breaks up, and the
// caps on what the network and large structures can add.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include "client/effects.h"
#include "sim/worldquery.h"
#include "world/collapse.h"
#include "world/debris.h"
#include "world/map.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

bool has_sound(const EffectSounds& sounds, SoundId id) {
    for(const EffectSound& s : sounds)
        if(s.sound == id)
            return true;
    return false;
}

// A flat map (solid only at height 0) with a tower or wall added per test.
struct FlatWorld {
    World world;
    FlatWorld() { map_init(world); }
    MapWorld query() const { return MapWorld(world.map, &world.lock); }
};

TEST(Effects, GrenadesWithNonFiniteValuesAreRefused) {
    struct Case {
        const char* what;
        float fuse;
        Vec3 pos, vel;
    };
    const Case cases[] = {
        {"fuse NaN", NaN, {10, 5, 10}, {0, 0, 0}},     {"fuse infinite", INF, {10, 5, 10}, {0, 0, 0}},
        {"position NaN", 3, {NaN, 5, 10}, {0, 0, 0}},  {"velocity infinite", 3, {10, 5, 10}, {0, -INF, 0}},
        {"velocity NaN", 3, {10, 5, 10}, {0, 0, NaN}},
    };
    Effects fx;
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(effects_add_grenade(fx, c.fuse, c.pos, c.vel, 0));
        EXPECT_TRUE(fx.grenades.items.empty());
    }
    EXPECT_TRUE(effects_add_grenade(fx, 3, {10, 5, 10}, {0, 0, 0}, 0));
    EXPECT_EQ(fx.grenades.items.size(), 1u);
}

TEST(Effects, TheGrenadeListStopsGrowingAtItsCap) {
    Effects fx;
    for(size_t i = 0; i < GRENADE_MAX; i++)
        ASSERT_TRUE(effects_add_grenade(fx, 3, {10, 5, 10}, {0, 0, 0}, 0));
    EXPECT_FALSE(effects_add_grenade(fx, 3, {10, 5, 10}, {0, 0, 0}, 0));
    EXPECT_EQ(fx.grenades.items.size(), GRENADE_MAX);
}

TEST(Effects, AnExplosionInTheBottomLayerSoundsOfWater) {
    FlatWorld w;
    const MapWorld q = w.query();
    const struct {
        float height;
        SoundId sound;
    } cases[] = {{0.5F, SoundId::WATEREXPLODE}, {1.0F, SoundId::EXPLODE}, {30.0F, SoundId::EXPLODE}};
    for(const auto& c : cases) {
        SCOPED_TRACE(c.height);
        Effects fx;
        ASSERT_TRUE(effects_add_grenade(fx, 0.0F, {100.5F, c.height, 100.5F}, {0, 0, 0}, 0));
        EffectSounds sounds;
        effects_fixed_step(fx, q, PLAYER_STEP, sounds);
        ASSERT_TRUE(fx.grenades.items.empty()) << "a spent fuse goes off in the next step";
        EXPECT_TRUE(has_sound(sounds, c.sound));
    }
}

TEST(Effects, AThrownGrenadeBouncesOffAWallExplodesAndTheServersRemovalClearsTheCube) {
    FlatWorld w;
    for(int y = 1; y <= 6; y++)
        for(int z = 95; z <= 105; z++)
            map_set_block(w.world, 104, y, z, 0x00808080);
    const MapWorld q = w.query();
    Effects fx;
    // Thrown east at the wall from 3 blocks before it, 1.5 blocks up.
    ASSERT_TRUE(effects_add_grenade(fx, 1.0F, {100.5F, 2.5F, 100.5F}, {0.6F, 0.0F, 0.0F}, 0));
    EffectSounds sounds;
    bool bounced_back = false;
    float now = 0;
    for(int step = 0; step < 90 && !fx.grenades.items.empty(); step++) {
        now += PLAYER_STEP;
        effects_fixed_step(fx, q, now, sounds);
        if(!fx.grenades.items.empty() && fx.grenades.items[0].velocity.x < 0)
            bounced_back = true;
    }
    EXPECT_TRUE(bounced_back) << "the wall turns it round";
    EXPECT_TRUE(has_sound(sounds, SoundId::GRENADEBOUNCE));
    // On the floor of a flat map it lies in the bottom (water) layer.
    EXPECT_TRUE(has_sound(sounds, SoundId::EXPLODE) || has_sound(sounds, SoundId::WATEREXPLODE));
    EXPECT_TRUE(fx.grenades.items.empty());
    EXPECT_EQ(fx.particles.items.size(), 64u) << "the explosion's smoke";

    // The server's grenade action at the wall cell: the 3 x 3 x 3 cube goes,
    // height 1 stays (ground), nothing else changes.
    effects_remove_grenade_cube(fx, w.world, {104, 2, 100}, now);
    for(int y = 1; y <= 3; y++)
        for(int z = 99; z <= 101; z++) {
            SCOPED_TRACE(testing::Message() << "y " << y << " z " << z);
            EXPECT_EQ(map_solid_at(w.world, 104, y, z), y == 1);
        }
    EXPECT_TRUE(map_solid_at(w.world, 104, 4, 100));
    EXPECT_TRUE(map_solid_at(w.world, 104, 2, 98));
    EXPECT_EQ(fx.particles.items.size(), 64u) << "the removal itself makes no particles";
    collapse_shutdown();
}

TEST(Effects, ARemovedBlockBurstsInItsColourAndLeavesTheDamageTable) {
    FlatWorld w;
    map_set_block(w.world, 50, 1, 50, 0x00112233);
    map_set_block(w.world, 50, 2, 50, 0x00445566);
    Effects fx;
    block_damage_add(fx.damage, {50, 2, 50}, 60, 0);
    EXPECT_TRUE(effects_remove_block(fx, w.world, {50, 2, 50}, 1.0F, true));
    EXPECT_FALSE(map_solid_at(w.world, 50, 2, 50));
    EXPECT_TRUE(fx.damage.entries.empty());
    ASSERT_EQ(fx.particles.items.size(), 8u);
    for(const Particle& p : fx.particles.items)
        EXPECT_EQ(p.color, 0x00445566u);
    // Air makes no burst; cells outside the map are ignored.
    EXPECT_FALSE(effects_remove_block(fx, w.world, {50, 2, 50}, 1.0F, true));
    EXPECT_FALSE(effects_remove_block(fx, w.world, {-1, 2, 50}, 1.0F, true));
    EXPECT_FALSE(effects_remove_block(fx, w.world, {50, 64, 50}, 1.0F, true));
    EXPECT_FALSE(effects_remove_block(fx, w.world, {50, 2, 512}, 1.0F, true));
    EXPECT_EQ(fx.particles.items.size(), 8u);
    collapse_shutdown();
}

TEST(Effects, ACutOffTowerFallsAsDebrisAndBreaksUp) {
    FlatWorld w;
    for(int y = 1; y <= 9; y++)
        map_set_block(w.world, 200, y, 200, 0x00336699);
    collapse_init(w.world);
    Effects fx;
    EffectSounds sounds;
    effects_remove_block(fx, w.world, {200, 2, 200}, 0, true);
    // The worker cuts the part above off the map and hands it over.
    for(int tries = 0; tries < 500 && fx.debris.empty(); tries++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        effects_take_collapse_results(fx, 0, sounds);
    }
    ASSERT_EQ(fx.debris.size(), 1u);
    EXPECT_EQ(fx.debris[0].body.voxels.size(), 7u);
    EXPECT_GT(fx.debris[0].faces.quad_count, 0u) << "the worker's faces travel with the body";
    EXPECT_TRUE(has_sound(sounds, SoundId::DEBRIS));
    for(int y = 3; y <= 9; y++)
        EXPECT_FALSE(map_solid_at(w.world, 200, y, 200)) << y;
    EXPECT_TRUE(map_solid_at(w.world, 200, 1, 200));

    const float start_y = fx.debris[0].body.position.y;
    const size_t particles_before = fx.particles.items.size();
    const MapWorld q = w.query();
    float now = 0;
    float lowest = start_y;
    for(int step = 0; step < 60 * 20 && !fx.debris.empty(); step++) {
        now += PLAYER_STEP;
        effects_sub_step(fx, q, now, PLAYER_STEP, sounds);
        if(!fx.debris.empty())
            lowest = std::min(lowest, fx.debris[0].body.position.y);
    }
    EXPECT_LT(lowest, start_y - 1.0F) << "it fell";
    EXPECT_TRUE(fx.debris.empty()) << "it broke up at last";
    EXPECT_GT(fx.particles.items.size(), particles_before) << "into pieces";
    collapse_shutdown();
}

// A structure as the collapse worker makes it: a w x w x w cube of voxels
// just above the ground (it lands and breaks up soon).
Debris make_cube_debris(int w) {
    Debris d;
    d.voxels = std::make_unique<DebrisVoxels>().release();
    hashtable_setup(*d.voxels, 1024);
    for(int x = 0; x < w; x++)
        for(int y = 0; y < w; y++)
            for(int z = 0; z < w; z++)
                hashtable_insert(*d.voxels, debris_key(100 + x, 2 + y, 100 + z), 0x00445566u);
    d.voxel_count = d.voxels->size;
    return d;
}

TEST(Effects, ManyLargeStructuresStayWithinTheDebrisAndParticleCaps) {
    Effects fx;
    EffectSounds sounds;
    for(size_t i = 0; i < EFFECTS_DEBRIS_MAX + 8; i++) {
        Debris d = make_cube_debris(11); // 1,331 voxels: more pieces than one break-up may add
        effects_add_debris(fx, d, 0, sounds);
        EXPECT_EQ(d.voxels, nullptr) << "released";
    }
    EXPECT_EQ(fx.debris.size(), EFFECTS_DEBRIS_MAX);
    EXPECT_LE(fx.particles.items.size(), PARTICLE_MAX);
    EXPECT_GT(fx.particles.items.size(), 0u) << "the ones beyond the cap broke up";
    // Every body breaking up at once still adds at most the list's cap.
    FlatWorld w;
    const MapWorld q = w.query();
    float now = 0;
    for(int step = 0; step < 60 * 20 && !fx.debris.empty(); step++) {
        now += PLAYER_STEP;
        effects_sub_step(fx, q, now, PLAYER_STEP, sounds);
        ASSERT_LE(fx.particles.items.size(), PARTICLE_MAX);
    }
    EXPECT_TRUE(fx.debris.empty());
}

TEST(Effects, AnEmptyStructureIsReleasedWithoutABody) {
    Effects fx;
    EffectSounds sounds;
    Debris none;
    effects_add_debris(fx, none, 0, sounds);
    Debris empty;
    empty.voxels = std::make_unique<DebrisVoxels>().release();
    hashtable_setup(*empty.voxels, 16);
    effects_add_debris(fx, empty, 0, sounds);
    EXPECT_EQ(empty.voxels, nullptr);
    EXPECT_TRUE(fx.debris.empty());
    EXPECT_TRUE(sounds.empty());
}

} // namespace
