// SPDX-License-Identifier: GPL-3.0-or-later
// Camera modes that look at players: the follow orbit shortened by walls and
// growing back, the search for a followable player, stepping between them,
// riding along, the death camera's fall and hand-over, and the aiming zoom.
#include <cmath>

#include <gtest/gtest.h>

#include "base/config.h"
#include "sim/camera.h"
#include "sim/player.h"
#include "sim_world.h"

namespace {

constexpr float DT = 1.0F / 60.0F;

void join(Players& ps, int id, int8_t team, Vec3 pos) {
    Player& p = ps.slot[static_cast<size_t>(id)];
    p.connected = 1;
    p.alive = 1;
    p.team = team;
    p.pos = p.eye = pos;
    p.orientation = p.orientation_smooth = Vec3{0, 0, 1};
}

// Looking level along +x: the orbit sits on the -x side.
Camera looking_east() {
    Camera cam;
    cam.rx = static_cast<float>(M_PI / 2);
    cam.ry = static_cast<float>(M_PI / 2);
    return cam;
}

class CameraPlayers : public ::testing::Test {
  protected:
    void SetUp() override {
        config_defaults(settings);
        join(players, 0, 0, {100.52F, 10, 100.5F});
    }
    Players players;
    TestWorld world;
};

TEST_F(CameraPlayers, FollowOrbitStopsAtAWallAndGrowsBackAtEightBlocksPerSecond) {
    world.fill(97, 6, 95, 97, 14, 106); // a wall whose face is at x = 98
    Camera cam = looking_east();
    cam.mode = CAMERAMODE_FOLLOW;
    cam.follow_id = 0;
    for(int i = 0; i < 60; i++)
        camera_step_players(cam, players, CameraKeys{}, DT, world);
    // The box of half size 0.2 first touches the wall 2.35 behind (probes every
    // 0.05); the eye keeps 0.1 off that.
    EXPECT_NEAR(cam.follow_distance, 2.25F, 1e-4F);
    EXPECT_NEAR(cam.pos[0], 100.52F - 2.25F, 1e-4F);
    EXPECT_TRUE(cam.view_fixed);
    EXPECT_NEAR(cam.view_target[0], 100.52F, 1e-4F) << "the orbit looks at the player";

    world.fill(97, 6, 95, 97, 14, 106, 0); // colour 0: the wall is gone
    for(int i = 0; i < 15; i++)
        camera_step_players(cam, players, CameraKeys{}, DT, world);
    EXPECT_NEAR(cam.follow_distance, 2.25F + 8.0F * 15 * DT, 1e-3F);
    for(int i = 0; i < 60; i++)
        camera_step_players(cam, players, CameraKeys{}, DT, world);
    EXPECT_FLOAT_EQ(cam.follow_distance, 5.0F) << "nothing behind: five blocks";
}

TEST_F(CameraPlayers, FollowSearchAndStepping) {
    join(players, 3, 0, {10, 10, 10});
    join(players, 5, 1, {20, 10, 10});
    join(players, 7, 0, {30, 10, 10});
    struct Case {
        const char* what;
        int8_t local_team;
        int start;
        bool found;
        int expect;
    } cases[] = {
        {"a team mate", 0, 4, true, 7},
        {"an enemy is skipped", 0, 5, true, 7},
        {"wraps at 256", 0, 200, true, 0},
        {"a spectator follows either team", -1, 4, true, 5},
    };
    for(const Case& c : cases) {
        players.slot[0].team = c.local_team;
        bool found = false;
        EXPECT_EQ(camera_find_followed(players, c.start, found), c.expect) << c.what;
        EXPECT_EQ(found, c.found) << c.what;
    }
    players.slot[0].team = 0;
    Camera cam;
    cam.follow_id = 3;
    cam.follow_distance = 4;
    camera_next_followed(cam, players);
    EXPECT_EQ(cam.follow_id, 7);
    EXPECT_FLOAT_EQ(cam.follow_distance, 0.0F);
    camera_next_followed(cam, players);
    EXPECT_EQ(cam.follow_id, 0);
    camera_previous_followed(cam, players);
    EXPECT_EQ(cam.follow_id, 7);

    // The middle button: the nearest living team mate other than the current one.
    cam.pos[0] = 28, cam.pos[1] = 10, cam.pos[2] = 10;
    cam.follow_id = 7;
    camera_nearest_followed(cam, players);
    EXPECT_EQ(cam.follow_id, 3) << "7 is the current one, 5 an enemy";
    players.slot[0].alive = 0;
    players.slot[3].alive = 0;
    camera_nearest_followed(cam, players);
    EXPECT_EQ(cam.follow_id, 7) << "only the current one is left";

    // Nobody followable: all slots are tried and the search ends one before the start.
    Players empty;
    empty.slot[0].team = 0;
    bool found = true;
    EXPECT_EQ(camera_find_followed(empty, 10, found), 9);
    EXPECT_FALSE(found);
}

TEST_F(CameraPlayers, SpectatorRidesAlongWithAFollowedPlayer) {
    join(players, 4, 0, {50, 20, 60});
    players.slot[4].orientation_smooth = {0, 0, 2};
    Camera cam;
    cam.mode = CAMERAMODE_SPECTATOR;
    cam.follow = true;
    cam.follow_id = 4;
    camera_step_players(cam, players, CameraKeys{true, false, false, false, false, false}, DT, world);
    EXPECT_FLOAT_EQ(cam.pos[0], 50);
    EXPECT_FLOAT_EQ(cam.pos[1], 21.1F) << "in the followed player's head";
    EXPECT_TRUE(cam.view_fixed);
    EXPECT_NEAR(cam.view_target[2], 61.0F, 1e-5F) << "along its smoothed view, normalised";
    players.slot[4].alive = 0;
    const float before = cam.pos[1];
    camera_step_players(cam, players, CameraKeys{false, false, false, false, true, false}, DT, world);
    EXPECT_GT(cam.pos[1], before) << "a dead player is not ridden: the flight goes on";
}

TEST_F(CameraPlayers, DeathCameraFallsBouncesAndHandsOverToTheOrbit) {
    world = TestWorld(63); // a floor: store z 63 is solid (game y 0)
    Camera cam;
    cam.pos[0] = 100.5F, cam.pos[1] = 5, cam.pos[2] = 100.5F;
    const float from[3] = {100.5F, 5, 98.5F};
    camera_start_death(cam, from, 0);
    EXPECT_EQ(cam.mode, CAMERAMODE_DEATH);
    EXPECT_NEAR(cam.death_velocity[2], 3.0F, 1e-5F);
    int steps = 0;
    while(cam.mode == CAMERAMODE_DEATH && steps < 6000) {
        camera_step_players(cam, players, CameraKeys{}, DT, world);
        steps++;
    }
    EXPECT_EQ(cam.mode, CAMERAMODE_FOLLOW);
    EXPECT_GT(cam.pos[1], 1.4F) << "it rests on the floor, not in it";
    EXPECT_LT(cam.pos[1], 2.0F);

    // Killer and eye at one point: the direction of the last death stays.
    Camera same;
    same.death_velocity[0] = -0.5F;
    camera_start_death(same, same.pos, 0);
    EXPECT_FLOAT_EQ(same.death_velocity[0], -3.0F);
    Camera first;
    camera_start_death(first, first.pos, 0);
    EXPECT_FLOAT_EQ(first.death_velocity[1], 3.0F) << "straight up before any";
    for(float v : first.death_velocity)
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(CameraPlayers, AimingZoomsTheFieldOfView) {
    settings.camera_fov = 70.0F;
    Player& local = players.slot[0];
    local.held_tool = TOOL_GUN;
    struct Case {
        const char* what;
        int32_t mode;
        uint8_t buttons, keys, tool;
        bool zoom;
    } cases[] = {
        {"aiming the gun in first person", CAMERAMODE_FPS, BUTTON_SECONDARY, 0, TOOL_GUN, true},
        {"sprinting", CAMERAMODE_FPS, BUTTON_SECONDARY, INPUT_SPRINT, TOOL_GUN, false},
        {"the spade's secondary", CAMERAMODE_FPS, BUTTON_SECONDARY, 0, TOOL_SPADE, false},
        {"not aiming", CAMERAMODE_FPS, 0, 0, TOOL_GUN, false},
        {"the overview", CAMERAMODE_OVERVIEW, BUTTON_SECONDARY, 0, TOOL_GUN, false},
    };
    for(const Case& c : cases) {
        Camera cam;
        cam.mode = c.mode;
        local.input_buttons = c.buttons;
        local.input_keys = c.keys;
        local.held_tool = c.tool;
        camera_step_players(cam, players, CameraKeys{}, DT, world);
        EXPECT_NEAR(camera_fov_radians(cam, 70.0F), c.zoom ? CAMERA_AIM_FOV : 1.2217305F, 1e-6F) << c.what;
    }
}

} // namespace
