// SPDX-License-Identifier: GPL-3.0-or-later
// Claim checks on small worlds built in code: honest movement run by the real
// step and reported once a second with late, bunched arrivals is always
// taken, while speed, flight, climbing a cliff and walls are refused; aim
// along and beside the claimed body part.
#include <algorithm>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "sim/claimcheck.h"
#include "sim_world.h"

namespace {

constexpr int32_t FLOOR_Z = 60; // game cells y = 0..3 solid: the step stands a body at y 5.25

// A client's honest run: the real step at 60 Hz with the keys `keys(t)`
// asks for, a report every second, each arriving after a delay drawn from a
// fixed sequence (up to 0.6 s, in order as a reliable channel keeps them).
// The checker's clock runs with the arrivals; its step record is the body
// itself. Returns the refusals.
int honest_run(const WorldQuery& w, Player& p, float seconds, const std::function<uint8_t(float)>& keys) {
    MoveBudget b;
    move_budget_reset(b, w, p.pos, 0.0);
    const float delays[] = {0.1F, 0.6F, 0.1F, 0.35F, 0.1F, 0.6F, 0.6F, 0.1F, 0.2F};
    float next_report = 1.0F, last_arrival = 0.0F;
    int refused = 0, report = 0;
    for(float t = 0.0F; t < seconds; t += PLAYER_STEP) {
        const uint8_t k = keys(t);
        if((k & INPUT_JUMP) && !p.airborne)
            p.jump_request = 1;
        p.input_keys = k;
        player_physics_step(p, w, t);
        move_budget_step(b, p, t);
        if(t >= next_report) {
            next_report += 1.0F;
            const float arrival = std::max(last_arrival, t + delays[report++ % 9]);
            last_arrival = arrival;
            if(move_budget_check(b, w, p, p.pos, arrival) != MoveVerdict::OK)
                refused++;
        }
    }
    return refused;
}

TEST(MoveBudget, HonestMovementIsNeverRefused) {
    struct Case {
        const char* name;
        std::function<void(TestWorld&)> build;
        Vec3 start;
        Vec3 look;
        std::function<uint8_t(float)> keys;
    };
    auto always = [](uint8_t k) { return [k](float) { return k; }; };
    const Case cases[] = {
        {"sprinting", [](TestWorld&) {}, {20.5F, 6.25F, 100.5F}, {1, 0, 0}, always(INPUT_FORWARD | INPUT_SPRINT)},
        {"sprint-jumping",
         [](TestWorld&) {},
         {20.5F, 6.25F, 100.5F},
         {1, 0, 0},
         always(INPUT_FORWARD | INPUT_SPRINT | INPUT_JUMP)},
        {"walking diagonally",
         [](TestWorld&) {},
         {20.5F, 6.25F, 20.5F},
         {0.7071F, 0, 0.7071F},
         always(INPUT_FORWARD | INPUT_RIGHT)},
        {"crouching and standing",
         [](TestWorld&) {},
         {20.5F, 6.25F, 100.5F},
         {1, 0, 0},
         [](float t) { return static_cast<uint8_t>(INPUT_FORWARD | (std::fmod(t, 1.3F) < 0.6F ? INPUT_CROUCH : 0)); }},
        {"climbing stairs",
         [](TestWorld& w) {
             for(int i = 0; i < 40; i++)
                 w.fill(30 + i, 4, 90, 30 + i, 4 + i, 110);
         },
         {20.5F, 6.25F, 100.5F},
         {1, 0, 0},
         always(INPUT_FORWARD)},
        {"jumping up stairs",
         [](TestWorld& w) {
             for(int i = 0; i < 40; i++)
                 w.fill(30 + i, 4, 90, 30 + i, 4 + i, 110);
         },
         {20.5F, 6.25F, 100.5F},
         {1, 0, 0},
         always(INPUT_FORWARD | INPUT_JUMP)},
        {"off a tower and falling",
         [](TestWorld& w) { w.fill(20, 4, 90, 30, 50, 110); },
         {25.5F, 53.25F, 100.5F},
         {1, 0, 0},
         always(INPUT_FORWARD | INPUT_SPRINT)},
        {"jumping over a chasm",
         [](TestWorld& w) {
             w.fill(10, 4, 90, 40, 20, 110);
             w.fill(44, 4, 90, 80, 20, 110);
         },
         {30.5F, 23.25F, 100.5F},
         {1, 0, 0},
         [](float t) { return static_cast<uint8_t>(INPUT_FORWARD | INPUT_SPRINT | (t > 1.0F ? INPUT_JUMP : 0)); }},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld w(FLOOR_Z);
        c.build(w);
        Player p = standing_player(c.start, c.look);
        const Vec3 from = p.pos;
        EXPECT_EQ(honest_run(w, p, 8.0F, c.keys), 0);
        EXPECT_GT(vec3_length(p.pos - from), 5.0F) << "the run went nowhere";
    }
}

TEST(MoveBudget, SpeedFlightAndWallsAreRefused) {
    TestWorld w(FLOOR_Z);
    w.fill(60, 4, 90, 60, 30, 110);   // a wall across x = 60
    w.fill(80, 4, 130, 100, 40, 150); // a cliff 36 blocks high
    const Player body = standing_player({50.5F, 5.25F, 100.5F});
    struct Case {
        const char* name;
        Player body;
        Vec3 step;
        int per_second;
        float seconds;
        float travelled_at_most; // blocks the body may have got in the end
    };
    const Case cases[] = {
        {"many small steps at 74 blocks/s", standing_player({100.5F, 5.25F, 20.5F}), {1.48F, 0, 0}, 50, 3.0F, 3 * 12 + 18},
        {"flying up at 44 blocks/s", standing_player({100.5F, 5.25F, 20.5F}), {0, 0.88F, 0}, 50, 1.0F, 3.0F},
        {"onto a cliff at once", standing_player({90.5F, 5.25F, 128.5F}), {0, 37.0F, 2.0F}, 1, 3.0F, 0.0F},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player server_body = c.body;
        MoveBudget b;
        move_budget_reset(b, w, server_body.pos, 0.0);
        Vec3 claimed = server_body.pos;
        int refused = 0;
        for(int i = 1; i <= static_cast<int>(c.per_second * c.seconds); i++) {
            claimed = claimed + c.step;
            const double now = static_cast<double>(i) / c.per_second;
            if(move_budget_check(b, w, server_body, claimed, now) == MoveVerdict::OK) {
                server_body.pos = server_body.eye = claimed;
            } else {
                refused++;
                move_budget_correct(b, w, server_body.pos, now);
                claimed = server_body.pos;
            }
        }
        EXPECT_GT(refused, 0);
        EXPECT_LE(vec3_length(server_body.pos - c.body.pos), c.travelled_at_most);
    }
    // A crouch the checker has not heard of yet: the body 0.9 lower, its
    // feet on the ground, under a ceiling a standing body would not fit.
    TestWorld low(FLOOR_Z);
    low.fill(40, 6, 90, 60, 6, 110); // a ceiling two blocks over the floor: room to crouch only
    Player standing = standing_player({30.5F, 5.25F, 100.5F});
    MoveBudget under;
    move_budget_reset(under, low, standing.pos, 0.0);
    EXPECT_EQ(move_budget_check(under, low, standing, {41.5F, 4.4F, 100.5F}, 1.0), MoveVerdict::OK);
    // Through the wall, and into it.
    MoveBudget b;
    move_budget_reset(b, w, body.pos, 0.0);
    EXPECT_EQ(move_budget_check(b, w, body, {62.5F, 5.25F, 100.5F}, 1.0), MoveVerdict::BLOCKED);
    EXPECT_EQ(move_budget_check(b, w, body, {60.5F, 5.25F, 100.5F}, 1.0), MoveVerdict::BLOCKED);
    EXPECT_EQ(move_budget_check(b, w, body, {NAN, 5.25F, 100.5F}, 1.0), MoveVerdict::BLOCKED);
    // The budget refills with time, up to its cap: 1.5 s of running at most.
    EXPECT_EQ(move_budget_check(b, w, body, {50.5F, 5.25F, 100.5F + MOVE_FLAT_CAP + 1.0F}, 100.0),
              MoveVerdict::TOO_FAST);
    EXPECT_EQ(move_budget_check(b, w, body, {50.5F, 5.25F, 100.5F + MOVE_FLAT_CAP - 1.0F}, 100.0), MoveVerdict::OK);
    EXPECT_EQ(move_budget_check(b, w, body, {50.5F, 5.25F, 100.5F + 2.0F * MOVE_FLAT_CAP - 2.0F}, 100.5),
              MoveVerdict::TOO_FAST);
}

TEST(ClaimAim, TheViewMustPassTheClaimedPart) {
    // A target at x = 100 on the floor, facing the shooter, whose view point
    // is 40 blocks away at the target's head height.
    Player target = standing_player({100.5F, 5.25F, 100.5F}, {1, 0, 0});
    target.team = 1;
    const float head_y = target.eye.y + 0.85F + 0.25F;
    auto shooter_looking = [&](Vec3 look) {
        Player s = standing_player({140.5F, head_y - 1.1F, 100.5F}, vec3_normalize_or(look, {1, 0, 0}));
        return s;
    };
    const Vec3 at_head = Vec3{100.5F, head_y, 100.5F} - Vec3{140.5F, head_y, 100.5F};
    struct Case {
        const char* name;
        Vec3 look;
        uint8_t part;
        float tolerance;
        bool ok;
    };
    const Case cases[] = {
        {"at the head", at_head, HIT_HEAD, 0.0F, true},
        {"a head claim while aiming at the legs", at_head + Vec3{0, -1.9F, 0}, HIT_HEAD, 0.0F, false},
        {"the same within a round trip's tolerance", at_head + Vec3{0, -1.9F, 0}, HIT_HEAD, 2.0F, true},
        {"a block beside the head, no tolerance", at_head + Vec3{0, 0, 1.5F}, HIT_HEAD, 0.0F, false},
        {"a block beside the head, tolerance 1.5", at_head + Vec3{0, 0, 1.5F}, HIT_HEAD, 1.5F, true},
        {"looking straight up", {0, 1, 0}, HIT_HEAD, 6.5F, false},
        {"looking away", {1, 0, 0}, HIT_TORSO, 6.5F, false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(claim_aim_check(shooter_looking(c.look), target, c.part, c.tolerance, 0.0F, 10.0F), c.ok);
    }
    // The weapon's spread widens the cone with the distance: 3.5 spread per block.
    const Vec3 beside = at_head + Vec3{0, 0, 2.0F};
    EXPECT_FALSE(claim_aim_check(shooter_looking(beside), target, HIT_HEAD, 0.5F, 0.0F, 10.0F));
    EXPECT_TRUE(claim_aim_check(shooter_looking(beside), target, HIT_HEAD, 0.5F, 0.024F, 10.0F));
}

} // namespace
