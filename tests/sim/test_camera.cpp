// SPDX-License-Identifier: GPL-3.0-or-later
// Camera: turning limits, spectator flight with collision, the overview and
// look-at view matrices, the field of view; and the map box test they rely on.
#include <cmath>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "base/config.h"
#include "sim/camera.h"
#include "sim/player.h"
#include "sim/worldquery.h"
#include "world/map.h"
#include "world/mapstore.h"

namespace {

// Drives the camera with scripted mouse moves, flight keys and small time steps, then compares its
// angles, position and velocity with worked values. The map lives in test_world; the fixture
// replaces it and restores the default settings before a test body runs, so tests may alter blocks
// and settings freely. Flight tests pass a fresh query of that map to the camera at each step. The
// view tests build matrix_view from the shared camera and push world points through it, so they
// must position the camera before asking for the matrix.
constexpr uint32_t stone = 0x808080;

// The map the camera flies through: a flat floor (game y = 0) plus the given
// solid cells (game frame). Each test starts from a fresh one (CameraTest).
std::unique_ptr<World> test_world;

// Assigning the new world destroys the previous one, so a reference returned by an earlier call
// dangles afterwards.
World& fresh_world() {
    test_world = std::make_unique<World>();
    map_init(*test_world);
    return *test_world;
}

MapWorld query() {
    return worldquery_of(*test_world);
}

void set_cell(int x, int y, int z) {
    map_set_block(*test_world, x, y, z, stone);
}

void clear_cell(int x, int y, int z) {
    map_set_block(*test_world, x, y, z, BLOCK_REMOVE);
}

// Pitch is measured down from straight up, so pi/2 is level. Heading 0 looks along +z, pi/2 along
// +x and 3*pi/2 along -x.
Camera level_camera(float x, float y, float z, float heading) {
    Camera cam;
    cam.pos[0] = x;
    cam.pos[1] = y;
    cam.pos[2] = z;
    cam.rx = static_cast<float>(M_PI / 2);
    cam.ry = heading;
    return cam;
}

// Nobody to follow or ride along with.
const Players no_players{};

// `steps` sub-steps of the camera (spectator flight when its mode is 2).
void fly(Camera& cam, const CameraKeys& keys, int steps) {
    for(int i = 0; i < steps; i++)
        camera_step_players(cam, no_players, keys, 1.0F / 60.0F, query());
}

// The camera under test (each test starts from a fresh one, CameraTest).
Camera camera;

// The view matrix the camera built (world space to eye space).
mat4 matrix_view = GLM_MAT4_IDENTITY_INIT;

// Eye-space position of a world point under matrix_view.
std::array<float, 3> eye_space(float x, float y, float z) {
    // With w = 1 the matrix's translation applies to the point as well as its rotation. In the
    // result x is right, y is up and points ahead have negative z.
    vec4 p = {x, y, z, 1.0F}, out;
    glm_mat4_mulv(matrix_view, p, out);
    return {out[0], out[1], out[2]};
}

class CameraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        config_defaults(settings);
        fresh_world();
        camera = Camera{};
    }
};

} // namespace

TEST_F(CameraTest, InitialState) {
    Camera fresh;
    EXPECT_EQ(fresh.mode, CAMERAMODE_SPECTATOR);
    EXPECT_FLOAT_EQ(fresh.pos[0], 256.0F);
    EXPECT_FLOAT_EQ(fresh.pos[1], 60.0F);
    EXPECT_FLOAT_EQ(fresh.pos[2], 256.0F);
    EXPECT_FLOAT_EQ(fresh.rx, 1.79F);
    EXPECT_FLOAT_EQ(fresh.ry, 2.04F);
}

TEST_F(CameraTest, TurningKeepsPitchInsideLimitsAndWrapsHeading) {
    struct Case {
        const char* what;
        float rx, ry;
        float yaw, pitch;
        float expect_rx, expect_ry;
    } cases[] = {
        {"plain turn", 1.5F, 3.0F, 0.2F, 0.1F, 1.6F, 2.8F},
        {"pitch stops looking straight down", 3.0F, 1.0F, 0.0F, 200.0F, 3.14F, 1.0F},
        {"pitch stops looking straight up", 0.1F, 1.0F, 0.0F, -200.0F, 0.005F, 1.0F},
        {"heading wraps below zero", 1.5F, 0.05F, 0.1F, 0.0F, 1.5F, 0.05F - 0.1F + 6.283F},
        {"heading wraps past a full turn", 1.5F, 6.25F, -0.1F, 0.0F, 1.5F, 6.25F + 0.1F - 6.283F},
    };
    for(const Case& c : cases) {
        Camera cam;
        cam.rx = c.rx;
        cam.ry = c.ry;
        camera_turn(cam, c.yaw, c.pitch);
        EXPECT_NEAR(cam.rx, c.expect_rx, 1e-4F) << c.what;
        EXPECT_NEAR(cam.ry, c.expect_ry, 1e-4F) << c.what;
        EXPECT_GE(cam.ry, 0.0F) << c.what;
        EXPECT_LT(cam.ry, 6.283F) << c.what;
    }
}

TEST_F(CameraTest, SpectatorStopsAtWallAndSlidesAlongIt) {
    for(int y = 1; y < 30; y++)
        for(int z = 200; z < 320; z++)
            set_cell(300, y, z);
    // Heading between +x and +z, level.
    Camera cam = level_camera(296.0F, 10.5F, 250.0F, static_cast<float>(M_PI / 4));
    // The flags are positional: the first flies forward, the fifth climbs and the sixth descends.
    fly(cam, CameraKeys{true, false, false, false, false, false}, 120);
    EXPECT_LT(cam.pos[0], 300.0F - 0.4F) << "the eye box never enters the wall";
    EXPECT_GT(cam.pos[0], 298.5F) << "it got to the wall";
    EXPECT_GT(cam.pos[2], 270.0F) << "it keeps sliding along z";
    EXPECT_NEAR(cam.pos[1], 10.5F, 1e-4F);
}

TEST_F(CameraTest, SpectatorCannotFlyBelowTheMapButHasNoCeiling) {
    for(int x = 95; x < 106; x++)
        for(int z = 95; z < 106; z++)
            clear_cell(x, 0, z);
    // The eye starts over the hole cleared above. With the floor left in, its top at y = 1 would
    // stop the descent before 0.6, and the map's lower limit would go untested.
    Camera cam = level_camera(100.5F, 3.0F, 100.5F, 0.0F);
    fly(cam, CameraKeys{false, false, false, false, false, true}, 300);
    EXPECT_GE(cam.pos[1], 0.0F);
    EXPECT_LT(cam.pos[1], 0.6F);

    Camera high = level_camera(100.5F, 60.0F, 100.5F, 0.0F);
    fly(high, CameraKeys{false, false, false, false, true, false}, 300);
    EXPECT_GT(high.pos[1], 100.0F);
}

TEST_F(CameraTest, SpectatorStaysInsideTheMapSideways) {
    // Two blocks from the x = 0 edge, in open air, so the map's border is what stops the flight.
    Camera cam = level_camera(2.0F, 20.0F, 256.0F, static_cast<float>(3 * M_PI / 2)); // heading -x
    fly(cam, CameraKeys{true, false, false, false, false, false}, 300);
    EXPECT_GE(cam.pos[0], 0.0F);
    EXPECT_LT(cam.pos[0], 0.6F);
}

TEST_F(CameraTest, SpectatorCoastsToAStopWhenKeysAreReleased) {
    Camera cam = level_camera(256.0F, 30.0F, 256.0F, 0.0F);
    fly(cam, CameraKeys{true, false, false, false, false, false}, 30);
    const float moving = cam.velocity[2];
    EXPECT_GT(moving, 0.3F);
    fly(cam, CameraKeys{}, 60);
    // The speed decays gradually rather than snapping to zero: after one second it is under 1 %
    // but still positive. Rest is therefore judged below by how little the position drifts.
    EXPECT_LT(cam.velocity[2], moving * 0.01F);
    EXPECT_GT(cam.velocity[2], 0.0F);
    const float z = cam.pos[2];
    fly(cam, CameraKeys{}, 600);
    EXPECT_NEAR(cam.pos[2], z, 0.02F) << "the flight has come to rest";
}

TEST_F(CameraTest, OverviewLooksStraightDownWithNorthUp) {
    camera.mode = CAMERAMODE_OVERVIEW;
    camera_step_players(camera, no_players, CameraKeys{}, 1.0F / 60.0F, query());
    EXPECT_FLOAT_EQ(camera.pos[0], 256.0F);
    EXPECT_FLOAT_EQ(camera.pos[1], 79.0F);
    EXPECT_FLOAT_EQ(camera.pos[2], 256.0F);
    glm_mat4_identity(matrix_view);
    camera_view_matrix(camera, matrix_view);
    auto below = eye_space(256.0F, 0.0F, 256.0F);
    EXPECT_NEAR(below[0], 0.0F, 1e-4F);
    EXPECT_NEAR(below[1], 0.0F, 1e-4F);
    EXPECT_NEAR(below[2], -79.0F, 1e-3F) << "the map centre lies straight ahead";
    EXPECT_GT(eye_space(256.0F, 0.0F, 200.0F)[1], 0.0F) << "smaller z is up on screen";
    EXPECT_GT(eye_space(300.0F, 0.0F, 256.0F)[0], 0.0F) << "larger x is right";
}

TEST_F(CameraTest, SpectatorViewLooksAlongTheViewDirection) {
    camera = level_camera(100.0F, 30.0F, 100.0F, 1.0F);
    camera.rx = 1.2F;
    float f[3];
    camera_direction(camera, f);
    glm_mat4_identity(matrix_view);
    camera_view_matrix(camera, matrix_view);
    // A point ten blocks along the direction must land at (0, 0, -10). This ties camera_direction
    // to the matrix and also requires a unit vector: one of length 2 would give -20.
    auto ahead = eye_space(100.0F + 10 * f[0], 30.0F + 10 * f[1], 100.0F + 10 * f[2]);
    EXPECT_NEAR(ahead[0], 0.0F, 1e-3F);
    EXPECT_NEAR(ahead[1], 0.0F, 1e-3F);
    EXPECT_NEAR(ahead[2], -10.0F, 1e-3F);
}

TEST_F(CameraTest, FieldOfViewFromTheConfiguredDegrees) {
    EXPECT_NEAR(camera_fov_radians(70.0F), 1.2217305F, 1e-6F);
    EXPECT_NEAR(camera_fov_radians(100.0F), 1.7453293F, 1e-6F);
}

TEST_F(CameraTest, BoxHitsMap) {
    // This cell spans 10 to 11 in x and z and 20 to 21 in y. Touching a face or corner counts as a
    // hit, so a box starting at exactly 11 hits and one at 11.01 misses. Parts of a box beyond the
    // map hit nothing, while a part still inside is tested as usual.
    set_cell(10, 20, 10);
    struct Case {
        const char* what;
        float min[3], max[3];
        bool hits;
    } cases[] = {
        {"box inside the solid cell", {10.4F, 20.4F, 10.4F}, {10.6F, 20.6F, 10.6F}, true},
        {"box touching the cell's corner", {11.0F, 21.0F, 11.0F}, {12.0F, 22.0F, 12.0F}, true},
        {"box just past the corner", {11.01F, 21.01F, 11.01F}, {12.0F, 22.0F, 12.0F}, false},
        {"box resting on the floor", {50.0F, 1.0F, 50.0F}, {51.0F, 2.0F, 51.0F}, true},
        {"box just above the floor", {50.0F, 1.01F, 50.0F}, {51.0F, 2.0F, 51.0F}, false},
        {"box in the air", {200.0F, 30.0F, 200.0F}, {203.0F, 33.0F, 203.0F}, false},
        {"box outside the map west", {-5.0F, 0.0F, 50.0F}, {-3.0F, 2.0F, 52.0F}, false},
        {"box over the east edge on the floor", {511.5F, 0.5F, 50.0F}, {512.5F, 1.5F, 51.0F}, true},
        {"box above the map", {10.0F, 70.0F, 10.0F}, {11.0F, 71.0F, 11.0F}, false},
    };
    for(const Case& c : cases)
        EXPECT_EQ(physics_box_hits(query(), c.min, c.max), c.hits) << c.what;
}
