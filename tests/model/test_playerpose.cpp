// SPDX-License-Identifier: GPL-3.0-or-later
// Player poses: anchors and part choice when crouching, the walk swing (none
// standing still, finite facing along z), lowered arms when sprinting, the
// gun hidden while aiming, the dead body's bob, the casing point, the spade
// swing angles and the first-person view offset.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "model/playerpose.h"

namespace {

// Headers only (no voxels): the sizes and pivots the poses read.
ModelSet fixture_models() {
    ModelSet set;
    auto put = [&](ModelId id, uint16_t sx, uint16_t sy, uint16_t sz, float px, float py, float pz, float scale) {
        // The reference points into the set, so the assignments change the returned models. Ids
        // not listed below, such as Semi, keep their defaults; the tests only need a part to be
        // emitted for them.
        Kv6Model& m = modelset_get(set, id);
        m.size_x = sx;
        m.size_y = sy;
        m.size_z = sz;
        m.pivot_x = px;
        m.pivot_y = py;
        m.pivot_z = pz;
        m.scale = scale;
    };
    put(ModelId::PlayerHead, 6, 6, 6, 2.5F, 2.5F, 0.5F, 0.1F);
    put(ModelId::PlayerTorso, 8, 4, 9, 3.5F, 1.5F, 9.5F, 0.1F);
    put(ModelId::PlayerTorsoCrouch, 8, 8, 7, 3.5F, 6.5F, 6.5F, 0.1F);
    put(ModelId::PlayerLeg, 3, 5, 12, 1, 1.5F, 12, 0.1F);
    put(ModelId::PlayerLegCrouch, 3, 7, 8, 1, 1.5F, 7, 0.1F);
    put(ModelId::PlayerArms, 12, 14, 6, 5.5F, 4.25F, 5.5F, 0.1F);
    put(ModelId::Intel, 8, 4, 8, 4, 2, 0, 0.2F);
    put(ModelId::Spade, 7, 30, 3, 3.5F, 4, 1.5F, 0.05F);
    return set;
}

// The common starting point: facing +x, gun in hand, eye and feet reference at the same place, and
// 0.1 past the last leg swing. Tests change single fields of it, so a difference in the pose comes
// from that field.
PlayerPoseInput walker() {
    PlayerPoseInput in;
    in.eye = {100, 20, 100};
    in.pos = {100, 20, 100};
    in.orientation = {1, 0, 0};
    in.orientation_smooth = {1, 0, 0};
    in.team = 0;
    in.tool = HeldTool::Gun;
    in.now = 10.1F;
    in.last_leg_swing_time = 10;
    return in;
}

const PartDraw* find(const PlayerPose& p, ModelId id, int nth = 0) {
    // nth counts from 0 and goes down only when the model matches, because && stops before it
    // otherwise; find(p, id, 1) is therefore the second such part. The pointer refers into p and
    // must not outlive it.
    for(int i = 0; i < p.count; i++)
        if(p.parts[i].model == id && nth-- == 0)
            return &p.parts[i];
    return nullptr;
}

bool same_matrix(const mat4 a, const mat4 b) {
    // Any comparison with NaN is false, so a matrix holding NaN would count as equal here. Callers
    // have to check with finite_matrix() as well.
    for(int c = 0; c < 4; c++)
        for(int r = 0; r < 4; r++)
            if(std::fabs(a[c][r] - b[c][r]) > 1e-5F)
                return false;
    return true;
}

bool finite_matrix(const mat4 a) {
    for(int c = 0; c < 4; c++)
        for(int r = 0; r < 4; r++)
            if(!std::isfinite(a[c][r]))
                return false;
    return true;
}

// Where the part's local point lands.
PoseVec apply(const PartDraw& p, float x, float y, float z) {
    // The fourth component 1 makes this a point, so the translation in matrix[3] applies.
    // Subtracting two such results removes it again and leaves a direction.
    vec4 v = {x, y, z, 1}, r;
    mat4 m;
    // cglm takes a non-const matrix; the copy is only read from p.matrix, which stays unchanged.
    glm_mat4_copy(const_cast<vec4*>(p.matrix), m);
    glm_mat4_mulv(m, v, r);
    return {r[0], r[1], r[2]};
}

} // namespace

TEST(PlayerPose, StandingAndCrouchingChooseTheirModelsAndAnchors) {
    const ModelSet models = fixture_models();
    struct Case {
        bool crouching, local;
        float anchor;
        ModelId torso, leg;
    };
    // Crouching lowers the anchor by 0.05 and being the local player raises it by 0.25, and the
    // two add up: 0.85 - 0.05 + 0.25 = 1.05.
    const Case cases[] = {
        {false, false, 0.85F, ModelId::PlayerTorso, ModelId::PlayerLeg},
        {true, false, 0.8F, ModelId::PlayerTorsoCrouch, ModelId::PlayerLegCrouch},
        {false, true, 1.1F, ModelId::PlayerTorso, ModelId::PlayerLeg},
        {true, true, 1.05F, ModelId::PlayerTorsoCrouch, ModelId::PlayerLegCrouch},
    };
    for(const Case& c : cases) {
        // Shows 0 to 3: crouching is worth 2, local 1.
        SCOPED_TRACE(c.crouching * 2 + c.local);
        PlayerPoseInput in = walker();
        in.crouching = c.crouching;
        in.local = c.local;
        PlayerPose pose;
        player_pose_body(models, in, pose);
        const PartDraw* torso = find(pose, c.torso);
        ASSERT_TRUE(torso);
        // matrix[3][1] is the height of the part's origin, so a standing remote player has the
        // torso at 20.85. The head below shares the anchor.
        EXPECT_NEAR(torso->matrix[3][1], 20 + c.anchor, 1e-5F);
        // Asking for index 1 fails unless a second leg was emitted.
        ASSERT_TRUE(find(pose, c.leg, 1)) << "two legs";
        ASSERT_TRUE(find(pose, ModelId::PlayerHead));
        EXPECT_NEAR(find(pose, ModelId::PlayerHead)->matrix[3][1], 20 + c.anchor, 1e-5F);
        ASSERT_TRUE(find(pose, ModelId::PlayerArms));
        EXPECT_TRUE(find(pose, ModelId::Semi)) << "the rifle in the hand";
        EXPECT_EQ(torso->team, 0);
    }
}

TEST(PlayerPose, CarriedIntelSitsOnTheBackAndTiltsWhenCrouching) {
    const ModelSet models = fixture_models();
    PlayerPoseInput in = walker();
    // The player is on team 0, so the team 1 expected on the part can only come from the intel.
    in.carried_intel = 1;
    PlayerPose standing, crouched;
    player_pose_body(models, in, standing);
    in.crouching = true;
    player_pose_body(models, in, crouched);
    const PartDraw* a = find(standing, ModelId::Intel);
    const PartDraw* b = find(crouched, ModelId::Intel);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->team, 1) << "drawn in its own team's colour";
    // The intel's up axis: straight up standing, tipped by 45 degrees crouching.
    PoseVec up_a = apply(*a, 0, 1, 0), o_a = apply(*a, 0, 0, 0);
    PoseVec up_b = apply(*b, 0, 1, 0), o_b = apply(*b, 0, 0, 0);
    // The intel is drawn at 0.1 over its own scale of 0.2, so its unit up axis has length 0.5.
    // Tipped by 45 degrees, its height is 0.5 x 0.707 = 0.354.
    float scale = 0.1F / 0.2F;
    EXPECT_NEAR(up_a[1] - o_a[1], scale, 1e-5F);
    EXPECT_NEAR(up_b[1] - o_b[1], scale * std::cos(std::numbers::pi_v<float> / 4), 1e-5F);
    // -1 means nothing is carried; 0 cannot serve for that, as it is a team number.
    in.carried_intel = -1;
    PlayerPose none;
    player_pose_body(models, in, none);
    EXPECT_FALSE(find(none, ModelId::Intel));
}

TEST(PlayerPose, LegSwingFollowsSpeedAndStaysFiniteFacingAlongZ) {
    const ModelSet models = fixture_models();
    struct Case {
        const char* name;
        PoseVec orientation, velocity;
        bool swings;
    };
    // Sideways movement swings the legs too. Looking straight down leaves no horizontal facing to
    // measure the movement against, so the legs rest, and the matrices must stay finite although
    // that horizontal part has length zero.
    const Case cases[] = {
        {"standing still", {1, 0, 0}, {0, 0, 0}, false},
        {"walking forward", {1, 0, 0}, {0.1F, 0, 0}, true},
        {"facing z, walking sideways", {0, 0, 1}, {0.1F, 0, 0}, true},
        {"looking straight down, moving", {0, -1, 0}, {0.1F, 0, 0.1F}, false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerPoseInput in = walker();
        in.orientation = c.orientation;
        in.orientation_smooth = c.orientation;
        in.velocity = c.velocity;
        PlayerPose one, other;
        // The two poses differ only in leg_swing, so any difference between the first legs is the
        // swing itself.
        in.leg_swing = true;
        player_pose_body(models, in, one);
        in.leg_swing = false;
        player_pose_body(models, in, other);
        const PartDraw* a = find(one, ModelId::PlayerLeg);
        const PartDraw* b = find(other, ModelId::PlayerLeg);
        ASSERT_TRUE(a && b);
        // Must hold before the comparison below means anything, because same_matrix() lets NaN
        // pass as equal.
        EXPECT_TRUE(finite_matrix(a->matrix) && finite_matrix(b->matrix));
        EXPECT_EQ(!same_matrix(a->matrix, b->matrix), c.swings) << "the leg moves when the phase flips";
    }
}

TEST(PlayerPose, SprintingLowersTheArms) {
    const ModelSet models = fixture_models();
    struct Case {
        bool sprinting, crouching, lowered;
    };
    // Crouching wins over sprinting: with both set the arms stay level.
    for(const Case& c : {Case{false, false, false}, Case{true, false, true}, Case{true, true, false}}) {
        PlayerPoseInput in = walker();
        in.sprinting = c.sprinting;
        in.crouching = c.crouching;
        PlayerPose pose;
        player_pose_body(models, in, pose);
        const PartDraw* arms = find(pose, ModelId::PlayerArms);
        ASSERT_TRUE(arms);
        // The arms' forward axis (model +z after the turn).
        PoseVec tip = apply(*arms, 0, 0, 1), base = apply(*arms, 0, 0, 0);
        // Positive when the arms point below the horizontal. A 45 degree turn gives 0.707 here and
        // leaves 0.707 along the facing, while level arms give 0 and 1.
        float down = base[1] - tip[1];
        if(c.lowered)
            EXPECT_NEAR(down, std::sin(std::numbers::pi_v<float> / 4), 1e-4F);
        else
            EXPECT_NEAR(down, 0, 1e-4F);
        EXPECT_NEAR(tip[0] - base[0], c.lowered ? std::cos(std::numbers::pi_v<float> / 4) : 1, 1e-4F)
            << "forward is the facing";
    }
}

TEST(PlayerPose, FirstPersonArmsWithoutTheGunWhileAiming) {
    const ModelSet models = fixture_models();
    PlayerPoseInput in = walker();
    in.local = true;
    struct Case {
        bool aiming, arms;
        bool gun_drawn;
    };
    // The two flags act separately: aiming removes the gun and keeps the arms, and leaving out the
    // arms keeps the gun.
    for(const Case& c : {Case{false, true, true}, Case{true, true, false}, Case{false, false, true}}) {
        PlayerPose pose;
        player_pose_first_person(models, in, {0, 0, 0}, 1.0F, false, c.arms, c.aiming, pose);
        EXPECT_EQ(find(pose, ModelId::PlayerArms) != nullptr, c.arms);
        EXPECT_EQ(find(pose, ModelId::Semi) != nullptr, c.gun_drawn);
        EXPECT_FALSE(find(pose, ModelId::PlayerHead)) << "no body in first person";
    }
}

TEST(PlayerPose, CasingLeavesTheGunSidewaysOneUnitLong) {
    const ModelSet models = fixture_models();
    PlayerPoseInput in = walker();
    PlayerPose pose;
    player_pose_body(models, in, pose);
    // A direction of length 1 lets the caller set the casing's speed by a plain factor.
    float len = std::sqrt(pose.casing_dir[0] * pose.casing_dir[0] + pose.casing_dir[1] * pose.casing_dir[1] +
                          pose.casing_dir[2] * pose.casing_dir[2]);
    EXPECT_NEAR(len, 1, 1e-4F);
    EXPECT_NEAR(pose.casing_dir[0], 0, 1e-4F) << "across the facing (+x), not along it";
    // The tolerance accepts x from 100.5 to 101.1 for a player standing at x 100.
    EXPECT_NEAR(pose.casing_pos[0], 100 + 1 - 0.2F, 0.3F) << "near the hand, about a block ahead";
}

TEST(PlayerPose, DeadBodyBobsOnlyInTheWaterLayer) {
    struct Case {
        float y, vy, now;
        float expected_y;
    };
    const float pi = std::numbers::pi_v<float>;
    // At rest the body lies 0.25 above the position. The bob runs on sin(1.5 x now) and only goes
    // down from there: its top is the resting height 1.25, its bottom 1.05. It needs both a
    // position in the water layer and no upward movement; the last two rows each break one of
    // these.
    const Case cases[] = {
        {1.0F, 0, pi / 3, 1.25F},    // sin(pi/2) = 1: top of the bob
        {1.0F, 0, pi, 1.25F - 0.2F}, // sin(3 pi / 2) = -1: bottom
        {1.0F, 0.1F, pi, 1.25F},     // still moving up: no bob
        {30.0F, 0, pi, 30.25F},      // on land
    };
    for(const Case& c : cases) {
        PlayerPoseInput in = walker();
        in.pos = {50, c.y, 60};
        in.velocity = {0, c.vy, 0};
        in.now = c.now;
        PlayerPose pose;
        player_pose_dead(in, pose);
        // A dead player is a single part, so parts[0] is the whole pose.
        ASSERT_EQ(pose.count, 1);
        EXPECT_EQ(pose.parts[0].model, ModelId::PlayerDead);
        EXPECT_NEAR(pose.parts[0].matrix[3][1], c.expected_y, 1e-4F) << c.y << " " << c.vy << " " << c.now;
    }
}

TEST(PlayerPose, MapObjectStandsOnTopOfItsWireCell) {
    // Wire z counts downward from 64 levels, so z 40 gives height 64 - 40 = 24, the top of that
    // cell. Wire y 20 becomes render z.
    PartDraw p = mapobject_pose(ModelId::Tent, 10, 20, 40, 1);
    EXPECT_FLOAT_EQ(p.matrix[3][0], 10);
    EXPECT_FLOAT_EQ(p.matrix[3][1], 24);
    EXPECT_FLOAT_EQ(p.matrix[3][2], 20);
    EXPECT_EQ(p.team, 1);
}

TEST(PlayerPose, SpadeSwingAngles) {
    struct Case {
        const char* name;
        SwingInput in;
        float x, y;
    };
    // The inputs are the spade flag, the local flag, the time, the action used for the local
    // player and the button used for others. The local primary stroke starts at 90 and is at 45 by
    // 0.1. The secondary wind-up is half done at 0.2, with 30 of 60 and -11.25 of -22.5; at 0.85
    // the return has x back at 30 while y is only at about -14.06. For other players 30 is reached
    // at 0.1 with the primary button but at 0.5 with the secondary.
    const Case cases[] = {
        {"not the spade", {false, true, 0.1F, 1, 0}, 0, 0},
        {"local primary start", {true, true, 0.0F, 1, 0}, 90, 0},
        {"local primary half way", {true, true, 0.1F, 1, 0}, 45, 0},
        {"local primary over", {true, true, 0.3F, 1, 0}, 0, 0},
        {"local secondary wind-up", {true, true, 0.2F, 2, 0}, 30, -11.25F},
        {"local secondary held", {true, true, 0.5F, 2, 0}, 60, -22.5F},
        {"local secondary return", {true, true, 0.85F, 2, 0}, 30, -22.5F + 0.15F / 0.4F * 22.5F},
        {"other, primary", {true, false, 0.1F, 0, 1}, 30, 0},
        {"other, secondary", {true, false, 0.5F, 0, 2}, 30, 0},
        {"other, secondary at its peak", {true, false, 1.0F, 0, 2}, 60, 0},
        {"other, no button", {true, false, 0.1F, 0, 0}, 0, 0},
    };
    for(const Case& c : cases) {
        auto a = player_swing_angles(c.in);
        EXPECT_NEAR(a[0], c.x, 1e-3F) << c.name;
        EXPECT_NEAR(a[1], c.y, 1e-3F) << c.name;
    }
}

TEST(PlayerPose, ViewOffsetBobAndKicks) {
    struct Case {
        const char* name;
        ViewOffsetInput in;
        PoseVec expected;
    };
    // Sets a neutral baseline and then runs f, so a case can override any of it, including the
    // time and the alive state.
    auto make = [](auto&& f) {
        ViewOffsetInput in;
        in.now = 0.25F; // bob phase 0: no bob
        in.local_first_person = true;
        f(in);
        return in;
    };
    const Case cases[] = {
        {"idle", make([](ViewOffsetInput&) {}), {0, 0, 0}},
        {"walking bob at its top",
         make([](ViewOffsetInput& in) {
             // Time 0.5 is the top of the bob, and at this speed it moves the view by 0.2 on the
             // third axis only.
             in.horizontal_speed = 0.5F;
             in.now = 0.5F;
         }),
         {0, 0, 0.2F}},
        {"rifle kick just after a shot",
         make([](ViewOffsetInput& in) {
             // The kick fades with the share of the weapon delay that has passed: 0.125 / 0.5 is a
             // quarter, which leaves -0.3 x 0.75 = -0.225.
             in.tool = HeldTool::Gun;
             in.since_shot = 0.125F;
             in.weapon_delay = 0.5F;
         }),
         {0, 0, -0.3F * 0.75F}},
        {"no kick with an empty clip",
         make([](ViewOffsetInput& in) {
             // An empty clip suppresses the kick, even with a shot only 0.1 ago.
             in.tool = HeldTool::Gun;
             in.since_shot = 0.1F;
             in.clip_empty = true;
         }),
         {0, 0, 0}},
        {"no kick right after a tool use",
         make([](ViewOffsetInput& in) {
             // The shot is recent, but a tool use 0.2 ago still blocks the kick.
             in.tool = HeldTool::Gun;
             in.since_shot = 0.1F;
             in.since_last_use = 0.2F;
         }),
         {0, 0, 0}},
        {"spade thrust",
         make([](ViewOffsetInput& in) {
             // Unlike the weapon kick, the thrust is positive on the third axis. It depends on the
             // kind of item use and its age; the held tool is left at its default here.
             in.item_use_kind = 2;
             in.since_item_use = 0.55F;
         }),
         {0, 0, 0.4F}},
        {"grenade wind-up",
         make([](ViewOffsetInput& in) {
             // Holding the primary button for 0.5 moves the view equally far on the first two
             // axes, in opposite directions, and leaves the third alone.
             in.tool = HeldTool::Grenade;
             in.primary_held = true;
             in.since_primary_press = 0.5F;
         }),
         {-0.65F, 0.65F, 0}},
        {"dead",
         make([](ViewOffsetInput& in) {
             // The same moment as the walking case and a higher speed, yet the offset is zero:
             // being dead overrides the bob.
             in.alive = false;
             in.horizontal_speed = 1;
             in.now = 0.5F;
         }),
         {0, 0, 0}},
    };
    for(const Case& c : cases) {
        PoseVec o = player_view_offset(c.in);
        // Checks each axis on its own, so an offset on the wrong axis fails even when its size is
        // right.
        for(int i = 0; i < 3; i++)
            EXPECT_NEAR(o[i], c.expected[i], 1e-4F) << c.name << " axis " << i;
    }
}
