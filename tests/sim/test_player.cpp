// SPDX-License-Identifier: GPL-3.0-or-later
// Player movement on small worlds built in code: walking speeds, the one-block
// step-up and the two-block wall, jumps, falls and their landings, water, dead
// bodies, crouching under a ceiling, the map edge, and the same trace through
// the map store adapter.
#include <cmath>
#include <shared_mutex>

#include <gtest/gtest.h>

#include "sim/player.h"
#include "sim_world.h"
#include "world/mapstore.h"

namespace {

// Floor: store z >= 60 solid, i.e. game cells y = 0..3; a standing player rests near y = 5.25.
constexpr int32_t FLOOR_Z = 60;

// Gathers a whole run, because the events of a step are gone with the next one: land keeps the
// latest landing, climbed stays true once set, and last holds the final step only. apex starts so
// low that the first step replaces it.
struct StepRun {
    float now = 0.0F;
    PlayerStepEvents last;
    LandSound land = LandSound::NONE;
    float apex = -1e9F;
    bool climbed = false;
};

// Time moves on before each step, so the first step is at start + PLAYER_STEP. Each call begins
// its clock at start again, not where an earlier run ended. 120 steps are two seconds.
StepRun run_steps(Player& p, const WorldQuery& w, int steps, float start = 10.0F) {
    StepRun r;
    r.now = start;
    for(int i = 0; i < steps; ++i) {
        r.now += PLAYER_STEP;
        r.last = player_physics_step(p, w, r.now);
        if(r.last.land != LandSound::NONE)
            r.land = r.last.land;
        r.climbed = r.climbed || r.last.climbed;
        r.apex = std::max(r.apex, p.pos.y);
    }
    return r;
}

// Settles the player onto the floor under it.
Player settled(const WorldQuery& w, Vec3 pos, Vec3 look = {1, 0, 0}) {
    // Five seconds of steps bring the body to rest. The velocity is cleared afterwards so that a
    // test begins from a true standstill, with the resting height in pos.y.
    Player p = standing_player(pos, look);
    run_steps(p, w, 300);
    p.velocity = {};
    return p;
}

TEST(PlayerStep, TerminalSpeedsOnFlatGround) {
    TestWorld w(FLOOR_Z);
    struct Case {
        const char* name;
        uint8_t keys;
        uint8_t buttons;
        float speed; // blocks per 1/32 s: acceleration / (ground drag - 1)
    };
    // Against the walk's 0.25, sprinting is 1.3 times as fast, crouching 0.3 times, sneaking and
    // aiming half. Two keys at right angles give no extra speed: the diagonal is 0.25 as well, not
    // 0.354.
    const Case cases[] = {
        {"walk", INPUT_FORWARD, 0, 0.25F},
        {"sprint", INPUT_FORWARD | INPUT_SPRINT, 0, 0.325F},
        {"crouch", INPUT_FORWARD | INPUT_CROUCH, 0, 0.075F},
        {"sneak", INPUT_FORWARD | INPUT_SNEAK, 0, 0.125F},
        {"aiming", INPUT_FORWARD, BUTTON_SECONDARY, 0.125F},
        {"diagonal walk", INPUT_FORWARD | INPUT_RIGHT, 0, 0.25F},
        {"backward", INPUT_BACKWARD, 0, 0.25F},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player p = settled(w, {100.5F, 6.0F, 100.5F});
        const float y0 = p.pos.y;
        p.input_keys = c.keys;
        p.input_buttons = c.buttons;
        p.held_tool = TOOL_GUN;
        // 400 steps are long enough for the speed to level off. Even the sprint, 0.325 * 32 = 10.4
        // blocks a second, covers under 70 blocks in that time and stays inside the map.
        run_steps(p, w, 400);
        const float speed = std::hypot(p.velocity.x, p.velocity.z);
        EXPECT_NEAR(speed, c.speed, 0.002F);
        // A crouched body is 0.9 shorter: without the local update's lowering it drops onto its feet.
        EXPECT_NEAR(p.pos.y, y0 - ((c.keys & INPUT_CROUCH) ? 0.9F : 0.0F), 0.01F);
        EXPECT_FALSE(p.airborne);
        EXPECT_FALSE(p.wade);
    }
}

TEST(PlayerStep, StrafeWithAVerticalViewDoesNotDivideByZero) {
    TestWorld w(FLOOR_Z);
    // A view straight up has no horizontal part, so a side direction found by dividing by its
    // length would be 0 / 0. One NaN in the velocity would spread to the position, so both are
    // checked.
    Player p = settled(w, {100.5F, 6.0F, 100.5F}, {0, 1, 0});
    p.input_keys = INPUT_LEFT;
    run_steps(p, w, 30);
    EXPECT_TRUE(vec3_finite(p.pos));
    EXPECT_TRUE(vec3_finite(p.velocity));
}

TEST(PlayerStep, OneBlockStepIsClimbedTwoBlocksStop) {
    struct Case {
        const char* name;
        int wall_height; // cells above the floor at x >= 20
        uint8_t keys;
        Vec3 look;
        bool passes;
    };
    // A step-up needs a one-block rise and a walking player: sprinting, crouching or a steep
    // downward view each prevent it. The view (0.5, -0.866, 0) points 60 degrees below level.
    const Case cases[] = {
        {"step walking", 1, INPUT_FORWARD, {1, 0, 0}, true},
        {"step sprinting", 1, INPUT_FORWARD | INPUT_SPRINT, {1, 0, 0}, false},
        {"step crouching", 1, INPUT_FORWARD | INPUT_CROUCH, {1, 0, 0}, false},
        {"step looking down", 1, INPUT_FORWARD, {0.5F, -0.866F, 0}, false},
        {"wall walking", 2, INPUT_FORWARD, {1, 0, 0}, false},
        {"wall sprinting", 2, INPUT_FORWARD | INPUT_SPRINT, {1, 0, 0}, false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld w(FLOOR_Z);
        // The floor's top cell is y = 3, so height 1 fills y = 4 and height 2 fills y = 4 and 5.
        // The raised part is long enough for the walker to still be on it after three seconds.
        w.fill(20, 4, 90, 40, 3 + c.wall_height, 110);
        Player p = settled(w, {16.5F, 6.0F, 100.5F}, c.look);
        const float y0 = p.pos.y;
        p.input_keys = c.keys;
        const StepRun r = run_steps(p, w, 180);
        if(c.passes) {
            EXPECT_GT(p.pos.x, 21.0F);
            EXPECT_TRUE(r.climbed);
            EXPECT_NEAR(p.pos.y, y0 + 1.0F, 0.3F);
        } else {
            // The body reaches 0.45 to each side of its centre, so it touches the face at x = 20
            // with its centre at about 19.55. The blocked axis loses its speed completely, hence
            // the exact zero below.
            EXPECT_LT(p.pos.x, 20.0F - 0.45F);
            EXPECT_FALSE(r.climbed);
            EXPECT_NEAR(p.pos.y, y0 - ((c.keys & INPUT_CROUCH) ? 0.9F : 0.0F), 0.01F);
            EXPECT_EQ(p.velocity.x, 0.0F);
        }
    }
}

TEST(PlayerStep, StepUpRaisesTheEyeOverAQuarterSecond) {
    TestWorld w(FLOOR_Z);
    w.fill(20, 4, 90, 40, 4, 110);
    Player p = settled(w, {18.9F, 6.0F, 100.5F});
    p.input_keys = INPUT_FORWARD;
    // Starts at full walking speed just short of the step, so that the climb happens with a known
    // speed to halve.
    p.velocity = {0.25F, 0, 0};
    float now = 10.0F;
    bool climbed = false;
    // Leaves the loop on the very step that climbs, because the checks below describe the state
    // right after it; one more step would already move the eye.
    for(int i = 0; i < 60 && !climbed; ++i) {
        now += PLAYER_STEP;
        climbed = player_physics_step(p, w, now).climbed;
    }
    ASSERT_TRUE(climbed);
    // With the climb's half and one step of ground drag this is 0.25 * 0.5 / 1.0667 = 0.117.
    EXPECT_NEAR(p.velocity.x, 0.25F * 0.5F / 1.0666667F, 0.05F); // halved by the climb
    // The position is one block up at once; the eye starts a block lower and catches up.
    EXPECT_NEAR(p.pos.y - p.eye.y, 1.0F, 0.01F);
    p.input_keys = 0;
    // 20 steps are a third of a second, a little more than the eye needs to catch up.
    for(int i = 0; i < 20; ++i) {
        now += PLAYER_STEP;
        player_physics_step(p, w, now);
    }
    EXPECT_FLOAT_EQ(p.eye.y, p.pos.y);
}

TEST(PlayerStep, JumpApexAndLanding) {
    TestWorld w(FLOOR_Z);
    Player p = settled(w, {100.5F, 6.0F, 100.5F});
    const float y0 = p.pos.y;
    p.jump_request = 1;
    const StepRun r = run_steps(p, w, 120);
    // 0.36 blocks per 1/32 s up against 32 blocks/s^2 with drag: a little under 2 blocks.
    EXPECT_GT(r.apex - y0, 1.5F);
    // Without drag, 0.36 * 32 = 11.52 blocks a second would carry the body 11.52 * 11.52 / 64 =
    // 2.07 blocks up, so 2.1 lies just above that.
    EXPECT_LT(r.apex - y0, 2.1F);
    EXPECT_FALSE(p.airborne);
    EXPECT_NEAR(p.pos.y, y0, 0.55F);
    // The step uses the request up; if it stayed set, one press would make the player jump again
    // after landing.
    EXPECT_EQ(p.jump_request, 0);
}

TEST(PlayerStep, FallsLandWithTheirSound) {
    struct Case {
        const char* name;
        int32_t floor_z;
        float drop; // blocks above the resting height
        LandSound sound;
        bool wade;
        bool hurts;
    };
    // With floor 64 there are no blocks and the player ends in the water on the closed bottom. A
    // fall that hurts keeps its own sound even there, while wade is still set. The short drop
    // makes no landing event at all.
    const Case cases[] = {
        {"short drop", FLOOR_Z, 0.5F, LandSound::NONE, false, false},
        {"three blocks", FLOOR_Z, 3.0F, LandSound::LAND, false, false},
        {"twelve blocks", FLOOR_Z, 12.0F, LandSound::FALL_HURT, false, true},
        {"into water", 64, 3.0F, LandSound::WATER_LAND, true, false},
        {"deep into water", 64, 20.0F, LandSound::FALL_HURT, true, true},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld w(c.floor_z);
        // A second player is settled first, because the drop is measured from the resting height
        // and that differs between the floor and the water.
        Player rest = settled(w, {100.5F, 30.0F, 100.5F});
        rest.wade = 0; // the landing decides it
        Player p = standing_player({100.5F, rest.pos.y + c.drop, 100.5F});
        p.airborne = 1;
        StepRun r = run_steps(p, w, 240);
        EXPECT_EQ(r.land, c.sound);
        EXPECT_EQ(p.wade != 0, c.wade);
        EXPECT_NEAR(p.pos.y, rest.pos.y, 0.55F);
        // Re-run to read the landing's fall speed for the damage rule.
        Player q = standing_player({100.5F, rest.pos.y + c.drop, 100.5F});
        q.airborne = 1;
        float f = 0.0F;
        float now = 0.0F;
        // The speed has to be taken on the landing step itself; later steps report no landing. For
        // the short drop f stays 0, which gives no damage.
        for(int i = 0; i < 240; ++i) {
            now += PLAYER_STEP;
            const PlayerStepEvents ev = player_physics_step(q, w, now);
            if(ev.land != LandSound::NONE)
                f = ev.fall_speed;
        }
        EXPECT_EQ(player_fall_damage(f) > 0, c.hurts);
    }
}

TEST(PlayerStep, FallDamageGrowsAndIsCapped) {
    // Speeds up to 0.58 cost nothing, above that the damage grows, and it stops at 100. A NaN
    // speed must give 0, not a random number of points.
    EXPECT_EQ(player_fall_damage(0.3F), 0);
    EXPECT_EQ(player_fall_damage(0.58F), 0);
    EXPECT_GT(player_fall_damage(0.8F), player_fall_damage(0.6F));
    EXPECT_EQ(player_fall_damage(5.0F), 100);
    EXPECT_EQ(player_fall_damage(std::nanf("")), 0);
}

TEST(PlayerStep, DeadBodyFallsAndRestsOnTheFloor) {
    TestWorld w(FLOOR_Z);
    Player p = standing_player({100.5F, 20.0F, 100.5F});
    p.alive = 0;
    p.velocity = {0.05F, 0, 0};
    float now = 0;
    for(int i = 0; i < 600; ++i) {
        now += PLAYER_STEP;
        // Checked on each step and not only at the end, since a body that sinks in and is pushed
        // out again would still finish at the right height.
        player_physics_step(p, w, now);
        // The body's box never sinks into the floor (cells y <= 3).
        ASSERT_GE(p.pos.y - 0.075F, 4.0F);
    }
    EXPECT_LT(p.pos.y, 4.5F);
    EXPECT_LT(std::fabs(p.velocity.y), 0.05F);
    // The sideways speed from before the fall has to carry the dead body along.
    EXPECT_GT(p.pos.x, 100.5F);
}

TEST(PlayerStep, MapEdgeIsAWallAndTheBottomHoldsWithoutFloor) {
    TestWorld w(64);
    Player p = settled(w, {1.0F, 10.0F, 100.5F}, {-1, 0, 0});
    p.input_keys = INPUT_FORWARD;
    run_steps(p, w, 120);
    EXPECT_GE(p.pos.x, 0.45F);
    EXPECT_EQ(p.velocity.x, 0.0F);
    EXPECT_GT(p.pos.y, 0.0F); // stands on the closed bottom
}

TEST(PlayerStep, ClipPointRules) {
    TestWorld w(64);
    struct Case {
        Vec3 wire;
        bool blocked;
    };
    // The third value counts downwards: below 0 is open sky, 64 and more is under the map. To the
    // sides the map ends at 0 and 512. The values -0.1 and -0.5 matter because a plain cast to int
    // turns them into 0, a cell inside the map.
    const Case cases[] = {
        {{-0.1F, 10, 30}, true},         {{512.0F, 10, 30}, true},   {{10, -0.5F, 30}, true},
        {{10, 10, -5.0F}, false},        {{10, 10, 63.5F}, false},   {{10, 10, 64.0F}, true},
        {{std::nanf(""), 10, 30}, true}, {{10, 10, INFINITY}, true}, {{10, 10, 30}, false},
    };
    for(const Case& c : cases)
        EXPECT_EQ(physics_clip_point(w, c.wire.x, c.wire.y, c.wire.z), c.blocked) << c.wire.x << " " << c.wire.z;
    TestWorld walls(64);
    // Game y = 1 is store z 63 - 1 = 62. The point at 63.2 lies in the empty layer 63 and is
    // blocked only because the test looks at layer 62 instead.
    walls.set(10, 1, 10);                                        // store z 62
    EXPECT_TRUE(physics_clip_point(walls, 10.5F, 10.5F, 63.2F)); // bottom layer tested one higher
}

TEST(PlayerStep, NoFootstepsWithoutMovementKeys) {
    TestWorld w(FLOOR_Z);
    Player p = settled(w, {100.5F, 6.0F, 100.5F});
    // Faster than a walk but with no key held: the body slides, and neither a footstep nor a leg
    // swing may come from speed alone.
    p.velocity = {0.3F, 0, 0};
    p.leg_swing = 0;
    float now = 10.0F;
    for(int i = 0; i < 120; ++i) {
        now += PLAYER_STEP;
        EXPECT_FALSE(player_physics_step(p, w, now).footstep);
    }
    EXPECT_EQ(p.leg_swing, 0);
    p.input_keys = INPUT_FORWARD;
    int steps = 0;
    for(int i = 0; i < 120; ++i) {
        now += PLAYER_STEP;
        steps += player_physics_step(p, w, now).footstep ? 1 : 0;
    }
    EXPECT_GE(steps, 3); // two seconds of walking, one step every half second
    EXPECT_LE(steps, 4);
}

TEST(PlayerLocal, CrouchAndStandUnderACeiling) {
    struct Case {
        const char* name;
        bool ceiling;
        bool stands;
    };
    const Case cases[] = {{"open sky", false, true}, {"one-block ceiling", true, false}};
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld w(FLOOR_Z);
        Players ps;
        ps.local_player_id = 3;
        Player& p = ps.slot[3];
        // Copies the settled player into slot 3, which p refers to; the update then works on that
        // slot because it is the local player's.
        p = settled(w, {100.5F, 6.0F, 100.5F});
        const float y0 = p.pos.y;
        LocalControls in;
        in.crouch = true;
        in.rx = 1.5707964F;
        player_local_update(ps, w, in, 11.0F, PLAYER_STEP);
        EXPECT_TRUE(p.input_keys & INPUT_CROUCH);
        // The update lowers the body by 0.9 at once, so the feet stay on the floor and there is no
        // drop for the physics steps to make.
        EXPECT_FLOAT_EQ(p.pos.y, y0 - 0.9F);
        run_steps(p, w, 30);
        // The ceiling comes only after the crouch, otherwise the standing player would already be
        // inside it. Cell y = 6 covers heights 6 to 7: a head at 6.4 does not fit, a crouched body
        // at 4.35 stays below.
        if(c.ceiling)
            w.fill(99, 6, 99, 101, 6, 101); // the cells a standing head would fill
        in.crouch = false;
        player_local_update(ps, w, in, 12.0F, PLAYER_STEP);
        // The key is up in both rows, yet under the ceiling the crouch bit has to stay set, or the
        // body would grow into the block.
        EXPECT_EQ((p.input_keys & INPUT_CROUCH) == 0, c.stands);
    }
}

TEST(PlayerLocal, KeysJumpAndChat) {
    TestWorld w(FLOOR_Z);
    Players ps;
    Player& p = ps.slot[0];
    p = settled(w, {100.5F, 6.0F, 100.5F});
    LocalControls in;
    in.forward = true;
    in.jump = true;
    in.primary = true;
    in.rx = 1.5707964F;
    in.ry = 0.0F;
    player_local_update(ps, w, in, 11.0F, PLAYER_STEP);
    EXPECT_EQ(p.input_keys, INPUT_FORWARD | INPUT_JUMP);
    EXPECT_EQ(p.input_buttons, BUTTON_PRIMARY);
    EXPECT_EQ(p.jump_request, 1);
    EXPECT_NEAR(vec3_length(p.orientation), 1.0F, 1e-5F);
    // Cleared by hand, because no physics step runs here to use the request up.
    p.jump_request = 0;
    p.airborne = 1;
    player_local_update(ps, w, in, 11.1F, PLAYER_STEP);
    EXPECT_EQ(p.jump_request, 0); // no jump from the air
    // Forward, jump and primary are still held in the controls; with the chat open none of them
    // may reach the player.
    in.chat_open = true;
    player_local_update(ps, w, in, 11.2F, PLAYER_STEP);
    EXPECT_EQ(p.input_keys, 0);
    EXPECT_EQ(p.input_buttons, 0);
}

TEST(PlayerLocal, RemoteSmoothingSkipsTheLocalSlot) {
    Players ps;
    ps.local_player_id = 1;
    for(int i : {0, 1}) {
        ps.slot[static_cast<size_t>(i)].connected = 1;
        ps.slot[static_cast<size_t>(i)].orientation = {0, 0, 1};
        ps.slot[static_cast<size_t>(i)].orientation_smooth = {1, 0, 0};
    }
    // One step moves a tenth of the way: x = 1 + 0.1 * (0 - 1) = 0.9 and z = 0.1. The result is
    // not brought back to unit length. The local slot must stay exactly as it was.
    players_smooth_remote(ps, PLAYER_STEP);
    EXPECT_NEAR(ps.slot[0].orientation_smooth.x, 0.9F, 1e-5F);
    EXPECT_NEAR(ps.slot[0].orientation_smooth.z, 0.1F, 1e-5F);
    EXPECT_EQ(ps.slot[1].orientation_smooth.x, 1.0F);
}

// The same walk against a wall through the map store adapter and through the
// test world gives the same trace: the server and the client step on the same rules.
TEST(PlayerStep, SameTraceOnTheMapStore) {
    Map map;
    ASSERT_EQ(mapstore_create(map, 512, 512, 64, nullptr, 0), 1);
    TestWorld w(63);
    for(int x = 20; x < 26; ++x) {
        for(int z = 95; z < 106; ++z) {
            // Both worlds get the same cell: the store takes x, z and a depth counted downwards,
            // so depth 62 is game y = 63 - 62 = 1.
            mapstore_set(map, x, z, 62, 0x808080);
            w.set(x, 1, z);
        }
    }
    const MapWorld mw(map);
    std::shared_mutex lock;
    const MapWorld locked(map, &lock); // the client's form: one read lock per test
    Player a = standing_player({12.5F, 5.0F, 100.5F});
    a.input_keys = INPUT_FORWARD;
    Player b = a;
    Player c = a;
    float now = 0;
    for(int i = 0; i < 300; ++i) {
        now += PLAYER_STEP;
        player_physics_step(a, mw, now);
        player_physics_step(b, w, now);
        player_physics_step(c, locked, now);
        // Exact equality, not nearness: a tiny difference would grow over the steps. Stopping at
        // the first one names the step where the traces part.
        ASSERT_EQ(a.pos, b.pos) << "step " << i;
        ASSERT_EQ(a.pos, c.pos) << "step " << i;
    }
    // On the bottom layer a block counts double (the bottom is tested one higher): a wall.
    EXPECT_LT(a.pos.x, 20.0F);
    // Rules out a pass by a player who never came near: he has to end directly in front of the
    // wall.
    EXPECT_GT(a.pos.x, 19.0F);
    mapstore_free(map);
}

} // namespace

namespace {

TEST(PlayerReach, ReportedPositionsMustLeaveTheBodyFreeAndTheHeadPathClear) {
    TestWorld w(60);
    w.fill(110, 4, 90, 110, 12, 110); // a wall across x = 110
    Player p = settled(w, {100.5F, 6.0F, 100.5F});
    const float y = p.pos.y;
    struct Case {
        const char* name;
        Vec3 reported;
        bool ok;
    };
    const Case cases[] = {
        {"a walk", {102.5F, y, 100.5F}, true},
        {"standing still", {100.5F, y, 100.5F}, true},
        {"up to the wall", {110.0F - 0.6F, y, 100.5F}, true},
        {"into the wall", {110.5F, y, 100.5F}, false},
        {"through the wall", {112.5F, y, 100.5F}, false},
        {"into the floor", {100.5F, y - 1.5F, 100.5F}, false},
        {"not a number", {NAN, y, 100.5F}, false},
    };
    for(const Case& c : cases)
        EXPECT_EQ(player_position_free(w, p, c.reported), c.ok) << c.name;
}

} // namespace

namespace {

TEST(PlayerName, CutToSixteenCharacters) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // The third name needs its explicit length of 5, since a view made from the bare literal would
    // end at the zero byte. The copy has to stop there too.
    const Case cases[] = {
        {"Deuce", "Deuce"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOP"},
        {std::string_view("ab\0cd", 5), "ab"},
        {"", ""},
    };
    for(const Case& c : cases) {
        Player p;
        // Filled with letters so that a missing terminator is noticed; in a zeroed array it would
        // go unseen. The last byte must be zero for short names too.
        std::fill(std::begin(p.name), std::end(p.name), 'x');
        player_set_name(p, c.in);
        EXPECT_EQ(std::string_view(p.name), c.out);
        EXPECT_EQ(p.name[PLAYER_NAME_MAX], '\0');
    }
}

} // namespace
