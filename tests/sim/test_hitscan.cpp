// SPDX-License-Identifier: GPL-3.0-or-later
// Hit detection on small worlds built in code: the cell walk in both modes,
// known rays against each body part, blocks in front of and behind a player,
// who can be hit at all, and the aim target.
#include <cmath>

#include <gtest/gtest.h>

#include "sim/hitcheck.h"
#include "sim/hitscan.h"
#include "sim/mat4.h"
#include "sim_world.h"

namespace {

// The hitscan and aim calls below get this one time, so rows of a table differ only in the values
// the table gives.
constexpr float NOW = 50.0F;

TEST(BlockTrace, FindsCellsInBothModes) {
    TestWorld w(60); // floor: cells y <= 3
    // Blocks 15 and 16 stand side by side on the x ray, so a first-solid walk has to stop at 15. A
    // build walk reports the same pair the other way round: cell is the empty 14 to build in,
    // previous is the solid 15.
    w.set(15, 5, 10);
    w.set(16, 5, 10);
    w.set(13, 8, 13);
    struct Case {
        const char* name;
        Vec3 start, dir;
        TraceMode mode;
        bool found;
        Cell cell, previous;
    };
    // Makes {d, d, d} a unit vector. From the cell centre (10.5, 5.5, 10.5) that ray meets the
    // cell borders of all three axes together, and after three cells on each axis it enters (13,
    // 8, 13).
    const float d = 1.0F / std::sqrt(3.0F);
    const Case cases[] = {
        {"along x, first solid",
         {10.5F, 5.5F, 10.5F},
         {1, 0, 0},
         TraceMode::FIRST_SOLID,
         true,
         {15, 5, 10},
         {14, 5, 10}},
        {"along x, build", {10.5F, 5.5F, 10.5F}, {1, 0, 0}, TraceMode::BUILD, true, {14, 5, 10}, {15, 5, 10}},
        {"down onto the floor",
         {30.5F, 10.5F, 30.5F},
         {0, -1, 0},
         TraceMode::FIRST_SOLID,
         true,
         {30, 3, 30},
         {30, 4, 30}},
        {"up into the sky", {30.5F, 10.5F, 30.5F}, {0, 1, 0}, TraceMode::FIRST_SOLID, false, {}, {}},
        {"out of the map", {3.5F, 10.5F, 30.5F}, {-1, 0, 0}, TraceMode::FIRST_SOLID, false, {}, {}},
        {"diagonal", {10.5F, 5.5F, 10.5F}, {d, d, d}, TraceMode::FIRST_SOLID, true, {13, 8, 13}, {13, 8, 12}},
        {"build from inside a block", {15.5F, 5.5F, 10.5F}, {1, 0, 0}, TraceMode::BUILD, false, {}, {}},
        {"not a number", {10.5F, 5.5F, 10.5F}, {NAN, 0, 0}, TraceMode::FIRST_SOLID, false, {}, {}},
        {"far outside", {1e30F, 5.5F, 10.5F}, {1, 0, 0}, TraceMode::FIRST_SOLID, false, {}, {}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = block_trace(w, c.start, c.dir, c.mode);
        // Ends the test on a mismatch, because the lines below read through r and an empty result
        // has no cells to read.
        ASSERT_EQ(r.has_value(), c.found);
        if(!c.found)
            continue;
        EXPECT_EQ(r->cell, c.cell);
        // The diagonal ray runs through cell corners, where rounding decides which axis steps
        // last, so its previous cell is not compared with the table. The std::string makes this a
        // comparison of text and not of pointers.
        if(c.name != std::string("diagonal")) {
            EXPECT_EQ(r->previous, c.previous);
        } else {
            // The cell before is a face neighbour of the hit cell.
            const int n = std::abs(r->previous.x - r->cell.x) + std::abs(r->previous.y - r->cell.y) +
                          std::abs(r->previous.z - r->cell.z);
            EXPECT_EQ(n, 1);
        }
    }
}

TEST(BlockTrace, EveryWalkEnds) {
    TestWorld w(64);
    // Rays in many directions through an empty world end (at the end cell or the edge).
    for(int i = 0; i < 64; ++i) {
        // With 64 rays, a runs through about 3.7 turns and b through 1.1, so the rays point up,
        // down and sideways. The products give a unit vector, and i = 0 gives exactly (1, 0, 0),
        // where two axes never step.
        const float a = static_cast<float>(i) * 0.37F, b = static_cast<float>(i) * 0.11F;
        const Vec3 dir{std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)};
        // A walk without an end would show up as a hang here, not as a failed check.
        EXPECT_FALSE(block_trace(w, {256.3F, 30.7F, 256.1F}, dir, TraceMode::FIRST_SOLID).has_value());
    }
}

TEST(Mat4, AffineInverseUndoesTheTransform) {
    Mat4 m;
    mat4_translate(m, {3, -2, 7});
    mat4_rotate(m, 1, 0.7F);
    mat4_rotate(m, 2, -0.3F);
    // The scale matters to the inverse: a transpose alone undoes a rotation, but with 1.5 in the
    // matrix it would return the point 1.5 * 1.5 = 2.25 times too long.
    mat4_scale(m, 1.5F);
    const Vec3 p{0.4F, 1.2F, -3.0F};
    const Vec3 back = mat4_point(mat4_inverse_affine(m), mat4_point(m, p));
    EXPECT_NEAR(back.x, p.x, 1e-5F);
    EXPECT_NEAR(back.y, p.y, 1e-5F);
    EXPECT_NEAR(back.z, p.z, 1e-5F);
}

// A player standing at (100.5, 5.25, 100.5), 0.9 lower crouched (as the local
// update lowers it), looking along +x towards a shooter at x = 110.
Players one_target(uint8_t keys = 0) {
    Players ps;
    // Slot 7 is the player_id the tests expect. pos and eye hold the same point, so a test that
    // moves the target moves both.
    Player& p = ps.slot[7];
    p.connected = 1;
    p.alive = 1;
    p.team = 1;
    p.held_tool = TOOL_GUN;
    p.input_keys = keys;
    p.pos = {100.5F, (keys & INPUT_CROUCH) ? 4.35F : 5.25F, 100.5F};
    p.eye = p.pos;
    p.orientation = {1, 0, 0};
    p.orientation_smooth = {1, 0, 0};
    return ps;
}

// The rays fly along -x from x = 110, so height and side offset alone pick the body part. Heights
// are world heights: the standing head row is 6.4 - 5.25 = 1.15 above the body point, the crouched
// one 5.4 - 4.35 = 1.05.
TEST(Hitscan, KnownRaysHitEachBodyPart) {
    TestWorld w(60);
    struct Case {
        const char* name;
        float y, z;
        uint8_t keys;
        uint8_t type;
        uint8_t part;
    };
    const Case cases[] = {
        {"head", 6.4F, 100.4F, 0, HIT_PLAYER, HIT_HEAD},
        {"torso", 5.5F, 100.4F, 0, HIT_PLAYER, HIT_TORSO},
        {"legs", 4.5F, 100.3F, 0, HIT_PLAYER, HIT_LEGS},
        {"arms", 5.85F, 100.0F, 0, HIT_PLAYER, HIT_ARMS},
        {"over the head", 6.9F, 100.4F, 0, HIT_NOTHING, 0},
        {"beside the body", 5.5F, 102.0F, 0, HIT_NOTHING, 0},
        {"second arms box at the side", 5.5F, 101.2F, 0, HIT_PLAYER, HIT_ARMS},
        {"over a crouched head", 5.9F, 100.4F, INPUT_CROUCH, HIT_NOTHING, 0},
        {"crouched head", 5.4F, 100.4F, INPUT_CROUCH, HIT_PLAYER, HIT_HEAD},
        {"crouched torso", 4.8F, 100.4F, INPUT_CROUCH, HIT_PLAYER, HIT_TORSO},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Players ps = one_target(c.keys);
        const HitResult r = weapon_hitscan(w, ps, 0, {110.0F, c.y, c.z}, {-1, 0, 0}, 128.0F, NOW);
        EXPECT_EQ(r.type, c.type);
        if(c.type == HIT_PLAYER) {
            EXPECT_EQ(r.player_id, 7);
            EXPECT_EQ(r.body_part, c.part);
            // For a player hit, position is the target's body point, not the place where the ray
            // met a box.
            EXPECT_EQ(r.position, ps.slot[7].pos);
            // The body point is 110 - 100.5 = 9.5 away; the limits leave room for boxes in front
            // of it and behind it.
            EXPECT_GT(r.distance, 8.0F);
            EXPECT_LT(r.distance, 10.5F);
        }
    }
}

TEST(Hitscan, TorsoDistanceIsTheFrontFace) {
    TestWorld w(60);
    const Players ps = one_target();
    const HitResult r = weapon_hitscan(w, ps, 0, {110.0F, 5.5F, 100.4F}, {-1, 0, 0}, 128.0F, NOW);
    ASSERT_EQ(r.body_part, HIT_TORSO);
    // The torso reaches 0.25 in front of the body point.
    EXPECT_NEAR(r.distance, 110.0F - 100.75F, 1e-3F);
}

TEST(Hitscan, BlocksInFrontShieldAndBehindDoNot) {
    struct Case {
        const char* name;
        int wall_x;
        uint8_t type;
    };
    // The ray runs towards smaller x: it meets x = 105 first, then the player's front at 100.75,
    // and x = 95 last.
    const Case cases[] = {{"wall behind the player", 95, HIT_PLAYER}, {"wall before the player", 105, HIT_BLOCK}};
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld w(60);
        w.fill(c.wall_x, 4, 95, c.wall_x, 8, 105);
        const Players ps = one_target();
        const HitResult r = weapon_hitscan(w, ps, 0, {110.0F, 5.5F, 100.4F}, {-1, 0, 0}, 128.0F, NOW);
        EXPECT_EQ(r.type, c.type);
        if(c.type == HIT_BLOCK) {
            // For a block hit, position carries whole cell numbers, and previous is the neighbour
            // on the shooter's side. The distance runs to the near face, 110 - 106 = 4. The
            // parentheses around the braces keep the macro from splitting them at their commas.
            EXPECT_EQ(r.position, (Vec3{105, 5, 100}));
            EXPECT_EQ(r.previous, (Cell{106, 5, 100}));
            EXPECT_NEAR(r.distance, 4.0F, 1e-4F);
        }
    }
    // A block beyond the range is not reported.
    TestWorld w(60);
    // The near face is again 4.0 from the start, equal to the range, so a block met right at the
    // limit counts as not hit.
    w.set(105, 5, 100);
    const HitResult r = weapon_hitscan(w, Players{}, -1, {110.0F, 5.5F, 100.4F}, {-1, 0, 0}, 4.0F, NOW);
    EXPECT_EQ(r.type, HIT_NOTHING);
}

TEST(Hitscan, WhoCanBeHit) {
    TestWorld w(60);
    struct Case {
        const char* name;
        int8_t team;
        uint8_t alive;
        int32_t shooter;
        float range;
        bool hit;
    };
    // Each row changes one thing against the plain enemy. A range of 9.0 is too short because the
    // torso front is 9.25 away. Shooter 7 is the target's own slot; with -1 no slot is left out.
    const Case cases[] = {
        {"enemy", 1, 1, 0, 128.0F, true},       {"spectator", -1, 1, 0, 128.0F, false},
        {"dead", 1, 0, 0, 128.0F, false},       {"the shooter itself", 1, 1, 7, 128.0F, false},
        {"no shooter", 1, 1, -1, 128.0F, true}, {"out of range", 1, 1, 0, 9.0F, false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Players ps = one_target();
        ps.slot[7].team = c.team;
        ps.slot[7].alive = c.alive;
        const HitResult r = weapon_hitscan(w, ps, c.shooter, {110.0F, 5.5F, 100.4F}, {-1, 0, 0}, c.range, NOW);
        EXPECT_EQ(r.type == HIT_PLAYER, c.hit);
    }
}

TEST(Hitscan, NearerPlayerWinsAndTheAimTargetNamesIt) {
    TestWorld w(60);
    Players ps = one_target();
    // The copy stands on the same ray, 4 blocks nearer, but in a higher slot. A search that kept
    // the first player it met would answer 7.
    ps.slot[9] = ps.slot[7];
    ps.slot[9].pos.x = ps.slot[9].eye.x = 104.5F;
    const HitResult r = weapon_hitscan(w, ps, 0, {110.0F, 5.5F, 100.4F}, {-1, 0, 0}, 128.0F, NOW);
    EXPECT_EQ(r.player_id, 9);
    // The aim query gets no world, so blocks play no part in its answer.
    const auto aim = weapon_aim_target(ps, 0, {110.0F, 6.4F, 100.4F}, {-1, 0, 0}, NOW);
    ASSERT_TRUE(aim.has_value());
    EXPECT_EQ(aim->player_id, 9);
    EXPECT_EQ(aim->body_part, HIT_HEAD);
    EXPECT_FALSE(weapon_aim_target(ps, 0, {110.0F, 9.0F, 100.4F}, {-1, 0, 0}, NOW).has_value());
}

TEST(Hitscan, PlayerHitscanStartsAtTheViewPoint) {
    TestWorld w(60);
    Players ps = one_target();
    Player& shooter = ps.slot[0];
    shooter.connected = shooter.alive = 1;
    shooter.team = 0;
    shooter.eye = {110.0F, 5.3F, 100.4F}; // view point 6.4: head height of the target
    shooter.pos = shooter.eye;
    // No start point is passed; it comes from the shooter's slot. A ray from the bare eye height
    // of 5.3 would pass below the head, so HIT_HEAD shows that the start was raised to 6.4.
    const HitResult r = player_hitscan(w, ps, 0, {-1, 0, 0}, 128.0F, NOW);
    EXPECT_EQ(r.type, HIT_PLAYER);
    EXPECT_EQ(r.body_part, HIT_HEAD);
}

TEST(Hitscan, SwingAnglesOfTheSpade) {
    Player p;
    p.held_tool = TOOL_SPADE;
    p.item_use_kind = 1;
    p.item_use_time = 10.0F;
    // Times count from item_use_time: 0.1 s in, the angle is 45, and by 0.3 s it is back at
    // exactly zero. Kind 2 lasts longer and still shows 60 after 0.5 s.
    EXPECT_NEAR(player_swing_angles(p, 10.1F, true).x, 45.0F, 1e-3F);
    EXPECT_EQ(player_swing_angles(p, 10.3F, true).x, 0.0F);
    p.item_use_kind = 2;
    EXPECT_NEAR(player_swing_angles(p, 10.5F, true).x, 60.0F, 1e-4F);
    EXPECT_NEAR(player_swing_angles(p, 10.5F, true).y, -22.5F, 1e-4F);
    p.input_buttons = BUTTON_PRIMARY;
    EXPECT_NEAR(player_swing_angles(p, 10.2F, false).x, 60.0F, 1e-3F); // the top of the swing
    p.held_tool = TOOL_GUN;
    EXPECT_EQ(player_swing_angles(p, 10.2F, false).x, 0.0F);
}

} // namespace

namespace {

// The line of fire and of a blast: blocked only by a solid cell between the ends.
TEST(HitCheck, LineClearOnlyWithoutCellsBetween) {
    TestWorld w;
    w.set(20, 10, 10);
    struct Case {
        const char* name;
        Vec3 from, to;
        bool clear;
    };
    const Case cases[] = {
        {"open air", {10.5F, 10.5F, 20.5F}, {30.5F, 10.5F, 20.5F}, true},
        {"through the block", {10.5F, 10.5F, 10.5F}, {30.5F, 10.5F, 10.5F}, false},
        {"ending before the block", {10.5F, 10.5F, 10.5F}, {19.5F, 10.5F, 10.5F}, true},
        {"starting beyond it", {21.5F, 10.5F, 10.5F}, {30.5F, 10.5F, 10.5F}, true},
        {"no length", {10.5F, 10.5F, 10.5F}, {10.5F, 10.5F, 10.5F}, true},
    };
    for(const Case& c : cases)
        EXPECT_EQ(hit_line_clear(w, c.from, c.to), c.clear) << c.name;
}

TEST(HitCheck, ClaimedHitsAreChecked) {
    struct Case {
        const char* name;
        int8_t target_team;
        uint8_t target_alive;
        float target_x;
        bool wall;
        float range;
        HitCheck result;
    };
    // The check gets two slots and a range, no direction. Shooter and target are 110.5 - 100.5 =
    // 10 blocks apart, too far for a range of 4; at x = 108 the gap is 2.5. Team 0 is the
    // shooter's own.
    const Case cases[] = {
        {"clear shot", 1, 1, 100.5F, false, 128.0F, HitCheck::OK},
        {"same team", 0, 1, 100.5F, false, 128.0F, HitCheck::SAME_TEAM},
        {"dead target", 1, 0, 100.5F, false, 128.0F, HitCheck::NO_TARGET},
        {"spectator", -1, 1, 100.5F, false, 128.0F, HitCheck::NO_TARGET},
        {"through a wall", 1, 1, 100.5F, true, 128.0F, HitCheck::BLOCKED},
        {"spade from afar", 1, 1, 100.5F, false, 4.0F, HitCheck::OUT_OF_RANGE},
        {"spade at arm's length", 1, 1, 108.0F, false, 4.0F, HitCheck::OK},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld w(60);
        if(c.wall)
            w.fill(105, 4, 90, 105, 12, 110);
        Players ps = one_target();
        ps.slot[7].team = c.target_team;
        ps.slot[7].alive = c.target_alive;
        ps.slot[7].pos.x = ps.slot[7].eye.x = c.target_x;
        Player& s = ps.slot[0];
        s.connected = s.alive = 1;
        s.team = 0;
        s.pos = s.eye = {110.5F, 5.25F, 100.5F};
        EXPECT_EQ(weapon_hit_check(w, ps, 0, 7, c.range), c.result);
    }
}

} // namespace
