// SPDX-License-Identifier: GPL-3.0-or-later
// Grenades, tracers, particles and falling debris on small worlds built in
// code: bounces off floors and walls, fuses and explosions, the wrap at the map
// edge, tracer impacts, particle lifetimes and landings, a cut-off tower falling
// and breaking up, and the caps that keep the lists bounded.
#include <cmath>

#include <gtest/gtest.h>

#include "sim/debrisbody.h"
#include "sim/grenade.h"
#include "sim/particle.h"
#include "sim/tracer.h"
#include "sim_world.h"

namespace {

constexpr float STEP = 1.0F / 60.0F;

Grenade grenade_at(Vec3 pos, Vec3 vel, float fuse = 100.0F) {
    return Grenade{fuse, 0.0F, pos, vel};
}

// The grenade step works in the wire frame, whose cells sit one unit lower than
// the game cells: a point at game height y is in wire cell floor(63 - y), so a
// floor whose top game cell is 3 stops grenades at height 3.
TEST(Grenade, BouncesOffFloorsAndWalls) {
    struct Case {
        const char* name;
        Vec3 pos, vel; // game frame
        char axis;     // 'x', 'y' (vertical) or '-' (stuck): which game velocity component flips
    };
    const Case cases[] = {
        {"straight down onto the floor", {10.5F, 3.05F, 10.5F}, {0, -0.5F, 0}, 'y'},
        {"sideways into a wall", {19.9F, 8.5F, 10.5F}, {0.5F, 0.0F, 0}, 'x'},
        {"down and sideways onto the floor", {10.9F, 3.05F, 10.5F}, {0.5F, -0.5F, 0}, 'y'},
        {"down and sideways into a wall foot", {19.9F, 4.5F, 10.5F}, {0.5F, -0.5F, 0}, 'x'},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld w(60);              // floor: game cells y <= 3
        w.fill(20, 4, 0, 20, 10, 20); // a wall at x = 20
        Grenade g = grenade_at(c.pos, c.vel);
        const GrenadeStepResult r = grenade_step(g, w, 1.0F);
        // Gravity first (wire z grows downwards), then the bounce keeps 36 %.
        const Vec3 v{c.vel.x, c.vel.y - 1.0F / 60.0F, c.vel.z};
        EXPECT_NEAR(g.position.x, c.pos.x, 1e-5F);
        EXPECT_NEAR(g.position.y, c.pos.y, 1e-5F);
        EXPECT_NEAR(g.position.z, c.pos.z, 1e-5F);
        EXPECT_TRUE(r.bounce_sound);
        EXPECT_FALSE(r.exploded);
        const Vec3 flip{c.axis == 'x' ? -1.0F : 1.0F, c.axis == 'y' ? -1.0F : 1.0F, 1.0F};
        EXPECT_NEAR(g.velocity.x, v.x * flip.x * 0.36F, 1e-6F);
        EXPECT_NEAR(g.velocity.y, v.y * flip.y * 0.36F, 1e-6F);
        EXPECT_NEAR(g.velocity.z, v.z * 0.36F, 1e-6F);
    }
}

TEST(Grenade, StuckInACornerKeepsItsDirection) {
    TestWorld w(60);
    w.set(11, 4, 10); // beside at the old height, with the floor below the old column
    Grenade g = grenade_at({10.9F, 3.05F, 10.5F}, {0.5F, -0.5F, 0});
    grenade_step(g, w, 1.0F);
    EXPECT_NEAR(g.velocity.x, 0.5F * 0.36F, 1e-6F);
    EXPECT_NEAR(g.velocity.y, (-0.5F - 1.0F / 60.0F) * 0.36F, 1e-6F);
}

TEST(Grenade, RestsQuietlyAndFliesFreely) {
    TestWorld w(60);
    Grenade g = grenade_at({10.5F, 3.01F, 10.5F}, {0, 0, 0});
    for(int i = 0; i < 30; ++i)
        EXPECT_FALSE(grenade_step(g, w, 1.0F).bounce_sound);
    EXPECT_GT(g.position.y, 3.0F);
    EXPECT_LT(g.position.y, 3.02F);
    Grenade f = grenade_at({10.5F, 30.0F, 10.5F}, {0.1F, 0, 0});
    grenade_step(f, w, 1.0F);
    EXPECT_NEAR(f.position.x, 10.5F + 0.1F * 32.0F / 60.0F, 1e-5F);
    EXPECT_NEAR(f.velocity.y, -1.0F / 60.0F, 1e-6F);
}

TEST(Grenade, WrapsOnceAtTheMapEdge) {
    TestWorld w(64);
    w.fill(0, 20, 10, 0, 22, 10); // just across the edge from x = 511
    Grenade g = grenade_at({511.9F, 21.5F, 10.5F}, {0.5F, 0, 0});
    EXPECT_TRUE(grenade_step(g, w, 1.0F).bounce_sound);
    EXPECT_LT(g.velocity.x, 0.0F);
    EXPECT_TRUE(grenade_clip(w, 512, 10, 43)); // wraps to x = 0, store z 63 - 20
    EXPECT_FALSE(grenade_clip(w, 5, 5, -3));   // above the map
    EXPECT_TRUE(grenade_clip(w, 5, 5, 64));    // below the bottom
    EXPECT_FALSE(grenade_clip(w, 5, 5, 63));   // bottom layer tested as 62: air here
}

TEST(Grenade, FuseExplosionAndWater) {
    TestWorld w(63); // only the water layer (game y = 0) is solid
    w.set(40, 0, 40, 0x00AA5511);
    GrenadeList list;
    ParticleList particles;
    EffectRng rng;
    ASSERT_TRUE(grenade_add(list, 0.0F, {40.5F, 0.9F, 40.5F}, {}, 5.0F));
    ASSERT_TRUE(grenade_add(list, 1.0F, {80.5F, 30.0F, 80.5F}, {}, 5.0F));
    std::vector<GrenadeSound> sounds;
    grenades_step(list, w, particles, rng, 5.0F + STEP, sounds);
    ASSERT_EQ(list.items.size(), 1u); // the fuse-0 grenade went off at the first step
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_TRUE(sounds[0].explosion);
    EXPECT_TRUE(sounds[0].water);
    ASSERT_EQ(particles.items.size(), 64u);
    for(const Particle& p : particles.items) {
        EXPECT_EQ(p.color, 0x00AA5511u);
        EXPECT_NEAR(p.position.y, 0.9F + 1.5F, 1e-5F);
        EXPECT_GE(p.size, 0.1F);
        EXPECT_LE(p.size, 0.5F);
    }
    float now = 5.0F + STEP;
    while(!list.items.empty() && now < 8.0F) {
        now += STEP;
        grenades_step(list, w, particles, rng, now, sounds);
    }
    EXPECT_TRUE(list.items.empty());
    EXPECT_GT(now, 6.0F);
    EXPECT_FALSE(sounds.back().water);
    EXPECT_EQ(particles.items.back().color, GRENADE_SMOKE);
}

TEST(Grenade, RefusesNonFiniteAndBoundsTheList) {
    GrenadeList list;
    EXPECT_FALSE(grenade_add(list, NAN, {1, 2, 3}, {}, 0.0F));
    EXPECT_FALSE(grenade_add(list, INFINITY, {1, 2, 3}, {}, 0.0F));
    EXPECT_FALSE(grenade_add(list, 1.0F, {NAN, 2, 3}, {}, 0.0F));
    EXPECT_FALSE(grenade_add(list, 1.0F, {1, 2, 3}, {0, -INFINITY, 0}, 0.0F));
    for(size_t i = 0; i < GRENADE_MAX; ++i)
        ASSERT_TRUE(grenade_add(list, 1.0F, {1, 2, 3}, {}, 0.0F));
    EXPECT_FALSE(grenade_add(list, 1.0F, {1, 2, 3}, {}, 0.0F));
    // A huge but finite velocity steps without undefined conversions.
    TestWorld w(60);
    Grenade g = grenade_at({10, 10, 10}, {3e38F, 3e38F, 3e38F});
    grenade_step(g, w, 1.0F);
    EXPECT_TRUE(vec3_finite(g.position));
}

TEST(Grenade, ThrowAndTheExplosionInTheHand) {
    Player p;
    p.pos = {10, 20, 30};
    p.orientation = {1, 0, 0};
    p.velocity = {0, 0.1F, 0};
    p.primary_press_time = 4.0F;
    p.held_tool = TOOL_GRENADE;
    ToolStock s{0, 3, 0, 0};
    const GrenadeThrow t = grenade_throw(p, s, 5.0F);
    EXPECT_FLOAT_EQ(t.fuse, 2.0F);
    EXPECT_EQ(t.velocity, (Vec3{1, 0.1F, 0}));
    EXPECT_EQ(t.position, p.pos);
    EXPECT_EQ(s.grenades, 2);
    EXPECT_EQ(p.last_use_time, 5.0F);
    const GrenadeThrow late = grenade_throw(p, s, 7.5F); // held 3.5 s
    EXPECT_EQ(late.fuse, 0.0F);
    EXPECT_EQ(late.velocity, (Vec3{}));
    GrenadeThrow hand;
    p.input_buttons = BUTTON_PRIMARY;
    EXPECT_FALSE(grenade_hand_explosion(p, s, 6.9F, hand));
    ASSERT_TRUE(grenade_hand_explosion(p, s, 7.1F, hand));
    EXPECT_EQ(hand.fuse, 0.0F);
    EXPECT_EQ(p.primary_press_time, 7.1F);
    EXPECT_EQ(s.grenades, 0);
    EXPECT_TRUE(grenade_hand_explosion(p, s, 10.2F, hand)); // still held: the next one
    EXPECT_EQ(s.grenades, 0);                               // never below zero
}

TEST(Tracer, ImpactAtTheHitOrNothing) {
    TestWorld w(60);
    w.fill(32, 4, 0, 32, 12, 20); // a wall 20 blocks past the tracer's start
    const Players none;
    struct Case {
        const char* name;
        float y;
        bool impact;
        int updates; // until removed
    };
    // 8 blocks per 1/32 s: 4.27 blocks per 1/60 s; removed once it has flown past 20 blocks,
    // or after 0.5 s.
    const Case cases[] = {{"hits the wall", 6.5F, true, 6}, {"over the wall", 20.5F, false, 31}};
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tracer t = tracer_make(w, none, 0, {10.0F, c.y, 10.5F}, {8, 0, 0}, 1.0F);
        EXPECT_EQ(t.start, (Vec3{12.0F, c.y, 10.5F}));
        EXPECT_EQ(t.hit.type, c.impact ? HIT_BLOCK : HIT_NOTHING);
        float now = 1.0F;
        int n = 0;
        TracerEvent e = TracerEvent::FLYING;
        while(e == TracerEvent::FLYING && n < 100) {
            now += STEP;
            e = tracer_update(t, now, STEP);
            ++n;
        }
        EXPECT_EQ(n, c.updates);
        EXPECT_EQ(e, c.impact ? TracerEvent::IMPACT : TracerEvent::REMOVED);
    }
}

TEST(Tracer, ListIsBounded) {
    TracerList list;
    for(size_t i = 0; i < TRACER_MAX; ++i)
        ASSERT_TRUE(tracer_add(list, Tracer{}));
    EXPECT_FALSE(tracer_add(list, Tracer{}));
    std::vector<Vec3> impacts;
    tracers_update(list, 10.0F, STEP, impacts); // all too old
    EXPECT_TRUE(list.items.empty());
    EXPECT_TRUE(impacts.empty());
}

TEST(Particle, LifetimeFollowsTheSize) {
    TestWorld w(64);
    struct Case {
        float size;
        float life;
    };
    for(const Case c : {Case{0.4F, 1.95F}, Case{0.1F, 1.8F}}) {
        SCOPED_TRACE(c.size);
        Particle p;
        p.position = {100, 40, 100};
        p.size = c.size;
        p.creation_time = 0.0F;
        EXPECT_TRUE(particle_update(p, w, c.life - 0.01F, STEP));
        EXPECT_FALSE(particle_update(p, w, c.life + 0.01F, STEP));
    }
}

TEST(Particle, LandsAndComesToRest) {
    TestWorld w(60); // floor top at y = 4
    Particle p;
    p.position = {100.5F, 6.0F, 100.5F};
    p.velocity = {1.0F, 0, 0};
    p.size = 0.4F;
    float now = 0.0F;
    for(int i = 0; i < 110; ++i) {
        now += STEP;
        ASSERT_TRUE(particle_update(p, w, now, STEP));
        ASSERT_GE(p.position.y, 4.0F); // never inside the floor
    }
    // Bounced down to a hop within its own half size of the floor.
    EXPECT_LT(std::fabs(p.velocity.y), 1.0F);
    EXPECT_LT(p.position.y, 4.5F);
    // Lying on the floor (the cell half a size below is solid): no gravity, free damping only.
    Particle lying;
    lying.position = {100.5F, 4.1F, 100.5F};
    lying.velocity = {1.0F, 0, 0};
    lying.size = 0.4F;
    ASSERT_TRUE(particle_update(lying, w, 0.1F, STEP));
    EXPECT_EQ(lying.velocity.y, 0.0F);
    EXPECT_NEAR(lying.velocity.x, STEP * (0.413432F * STEP - 0.916185F) + 1.0F, 1e-6F);
}

TEST(Particle, BurstsChipsCasingAndTheCap) {
    ParticleList list;
    EffectRng rng;
    particle_burst(list, rng, PARTICLE_BLOOD, {1, 2, 3}, 3.5F, 0.4F, 0.0F);
    particle_chips(list, rng, 0x123456, {1, 2, 3}, 0.0F);
    ASSERT_EQ(list.items.size(), 12u);
    for(size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(vec3_length(list.items[i].velocity), 3.5F, 1e-4F);
        EXPECT_LE(list.items[i].size, 0.4F);
        EXPECT_EQ(list.items[i].color, PARTICLE_BLOOD);
    }
    for(size_t i = 8; i < 12; ++i) {
        EXPECT_NEAR(vec3_length(list.items[i].velocity), 2.5F, 1e-4F);
        EXPECT_LE(list.items[i].size, 0.25F);
    }
    Player shooter;
    shooter.weapon = 2;
    shooter.casing_dir = {0, 1, 0};
    const Particle c = particle_casing(shooter, 3.0F);
    EXPECT_EQ(c.type, 2);
    EXPECT_EQ(c.velocity, (Vec3{0, 3.5F, 0}));
    while(list.items.size() < PARTICLE_MAX)
        particle_chips(list, rng, 0, {}, 0.0F);
    EXPECT_FALSE(particle_add(list, c));
    EXPECT_EQ(list.items.size(), PARTICLE_MAX);
}

std::vector<DebrisVoxel> tower(int x, int z, int y0, int height) {
    std::vector<DebrisVoxel> v;
    for(int y = y0; y < y0 + height; ++y)
        v.push_back({x, y, z, 0x00112233});
    return v;
}

TEST(Debris, CutOffTowerFallsBouncesAndBreaksUp) {
    TestWorld w(60);
    EffectRng rng;
    DebrisBody b = debris_body_make(tower(50, 50, 10, 5), rng);
    EXPECT_EQ(b.pivot, (Vec3{50.5F, 12.5F, 50.5F}));
    EXPECT_EQ(b.position, b.pivot);
    int bounces = 0;
    uint32_t spin = b.spin;
    DebrisEvent e = DebrisEvent::FALLING;
    float now = 0.0F;
    for(int i = 0; i < 2000 && e != DebrisEvent::BROKE; ++i) {
        now += STEP;
        const float vy = b.velocity.y - STEP;
        e = debris_update(b, w, STEP);
        if(e == DebrisEvent::BOUNCED) {
            ++bounces;
            spin = (spin + 1) % 4;
            EXPECT_EQ(b.spin, spin);
            EXPECT_NEAR(b.velocity.y, -0.85F * vy, 1e-5F);
        }
    }
    ASSERT_EQ(e, DebrisEvent::BROKE);
    EXPECT_GE(bounces, 1);
    EXPECT_GT(b.position.y, 4.0F); // it lay on the floor, not inside it
    ParticleList particles;
    debris_break_up(b, particles, rng, now);
    EXPECT_EQ(particles.items.size(), 10u);
    for(const Particle& p : particles.items)
        EXPECT_EQ(p.color, 0x00112233u);
}

// A falling voxel stops on the face of what it meets: never inside the floor
// below it or the wall it drifts into, and it ends resting on the floor.
TEST(Debris, ComesToRestOnTheFaceOfWhatItHits) {
    struct Case {
        const char* name;
        Vec3 velocity;  // blocks per 1/32 s at the start
        bool ends_down; // breaks up on the floor (a hit on the wall may end it in the air)
    };
    const Case cases[] = {{"straight down", {0.0F, 0.0F, 0.0F}, true},
                          {"drifting into the wall", {0.08F, 0.0F, 0.0F}, false},
                          {"thrown up first", {0.0F, 0.3F, 0.0F}, true}};
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld w(60);               // solid up to game y 3: the floor's top face at y = 4
        w.fill(53, 4, 40, 53, 20, 60); // a wall whose face is x = 53
        EffectRng rng;
        DebrisBody b = debris_body_make({{50, 12, 50, 0x00112233}}, rng);
        b.velocity = c.velocity;
        float lowest = 1e9F, rightmost = -1e9F;
        DebrisEvent e = DebrisEvent::FALLING;
        for(int i = 0; i < 4000 && e != DebrisEvent::BROKE; ++i) {
            e = debris_update(b, w, STEP);
            // One voxel turns about its own centre: its faces lie 0.5 from the position.
            lowest = std::min(lowest, b.position.y - 0.5F);
            rightmost = std::max(rightmost, b.position.x + 0.5F);
        }
        ASSERT_EQ(e, DebrisEvent::BROKE);
        EXPECT_GE(lowest, 4.0F) << "its bottom never enters the floor";
        EXPECT_LE(rightmost, 53.0F) << "its side never enters the wall";
        if(c.ends_down) {
            EXPECT_LT(b.position.y - 0.5F, 4.5F) << "it ends on the floor";
        }
    }
}

TEST(Debris, LargeBreakUpIsCapped) {
    std::vector<DebrisVoxel> v;
    for(int x = 0; x < 100; ++x)
        for(int z = 0; z < 100; ++z)
            v.push_back({100 + x, 20, 100 + z, 0x00445566});
    EffectRng rng;
    const DebrisBody b = debris_body_make(std::move(v), rng);
    ParticleList particles;
    debris_break_up(b, particles, rng, 0.0F);
    EXPECT_LE(particles.items.size(), DEBRIS_BREAKUP_PARTICLES_MAX);
    EXPECT_GE(particles.items.size(), DEBRIS_BREAKUP_PARTICLES_MAX / 2);
    // The pieces still cover the whole slab, not one corner of it.
    float lo = 1e9F, hi = -1e9F;
    for(const Particle& p : particles.items) {
        lo = std::min(lo, p.position.x);
        hi = std::max(hi, p.position.x);
    }
    EXPECT_GT(hi - lo, 90.0F);
}

} // namespace
