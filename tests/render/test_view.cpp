// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-map view: frames of small fixture maps rendered by the real tool
// (hidden window, llvmpipe) and checked by their pixels: the sky in the fog
// colour, face brightness, sunlight shading, ambient occlusion, fog growing
// with distance and the map repeated past its edge.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <cglm/cglm.h>
#include <gtest/gtest.h>

#include "render_fixture.h"
#include <lodepng.h>

#include "common/shell_quote.h"
#include "world/mapstore.h"

namespace {

constexpr int W = 400, H = 300;
constexpr float render_distance = 128.0F;

struct Rgb {
    float r, g, b;
};
constexpr Rgb floor_color = {0x67, 0x40, 0x28}; // the flat map's brown
constexpr Rgb tower_color = {200, 40, 40};
constexpr Rgb wall_color = {30, 220, 60};

// The flat map with a red tower (render x 250..261, z 250..261, y 1..20) and a
// green wall against the east edge (x 505..511, z 250..261, y 1..10).
// One file per test process: tests of this program may run in parallel in one directory.
const char* fixture_map() {
    static const std::string path = "view_fixture_" + std::to_string(getpid()) + ".vxl";
    static const bool written = [] {
        Map m;
        mapstore_create(m, 512, 512, 64, nullptr, 0);
        auto store = [](const Rgb& c) {
            return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b);
        };
        for(int x = 250; x < 262; x++)
            for(int z = 250; z < 262; z++)
                for(int y = 1; y <= 20; y++)
                    mapstore_set(m, x, z, 63 - y, store(tower_color));
        for(int x = 505; x < 512; x++)
            for(int z = 250; z < 262; z++)
                for(int y = 1; y <= 10; y++)
                    mapstore_set(m, x, z, 63 - y, store(wall_color));
        const bool ok = mapstore_write_file(m, path.c_str()) > 0;
        mapstore_free(m);
        std::atexit([] { std::remove(path.c_str()); });
        return ok;
    }();
    return written ? path.c_str() : nullptr;
}

struct Frame {
    std::vector<unsigned char> pixels; // RGBA rows, top first
    unsigned w = 0, h = 0;
    float eye[3], heading, pitch; // degrees
    Rgb fog;

    Rgb at(int x, int y_from_top) const {
        const unsigned char* p = &pixels[(static_cast<size_t>(y_from_top) * w + x) * 4];
        return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    }
    // The pixel showing world point (x, y, z) (same projection as the renderer).
    Rgb at_world(float x, float y, float z) const {
        const float rx = glm_rad(90.0F - pitch), ry = glm_rad(heading);
        vec3 from = {eye[0], eye[1], eye[2]};
        vec3 to = {eye[0] + std::sin(rx) * std::sin(ry), eye[1] + std::cos(rx), eye[2] + std::sin(rx) * std::cos(ry)};
        vec3 up = {0, 1, 0};
        mat4 proj, view, clip;
        glm_perspective(glm_rad(70.0F), static_cast<float>(w) / static_cast<float>(h), 0.1F, render_distance + 64,
                        proj);
        glm_lookat(from, to, up, view);
        glm_mat4_mul(proj, view, clip);
        vec4 p = {x, y, z, 1}, c;
        glm_mat4_mulv(clip, p, c);
        const int px = static_cast<int>((c[0] / c[3] * 0.5F + 0.5F) * static_cast<float>(w));
        const int py = static_cast<int>((c[1] / c[3] * 0.5F + 0.5F) * static_cast<float>(h));
        EXPECT_TRUE(px >= 0 && px < static_cast<int>(w) && py >= 0 && py < static_cast<int>(h))
            << "world point " << x << "," << y << "," << z << " is off the picture";
        return at(std::clamp(px, 0, static_cast<int>(w) - 1),
                  std::clamp(static_cast<int>(h) - 1 - py, 0, static_cast<int>(h) - 1));
    }
    // Expected colour of a surface point: its shaded colour blended towards
    // the fog colour by its horizontal distance over the render distance.
    Rgb expect(const Rgb& c, float factor, float x, float z) const {
        const float d = std::hypot(x - eye[0], z - eye[2]);
        const float f = std::fmin(d / render_distance, 1.0F);
        auto mix = [&](float channel, float fog_channel) {
            return std::trunc(channel * factor) * (1 - f) + fog_channel * f;
        };
        return {mix(c.r, fog.r), mix(c.g, fog.g), mix(c.b, fog.b)};
    }
};

::testing::AssertionResult close(const Rgb& got, const Rgb& want, float tolerance = 6.0F) {
    if(std::fabs(got.r - want.r) <= tolerance && std::fabs(got.g - want.g) <= tolerance &&
       std::fabs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << ") want (" << want.r
                                         << ", " << want.g << ", " << want.b << ")";
}

// Runs the tool; the frame is empty when it failed.
Frame view(const char* name, float x, float y, float z, float heading, float pitch, Rgb fog,
           const std::string& extra = "") {
    Frame f;
    f.eye[0] = x;
    f.eye[1] = y;
    f.eye[2] = z;
    f.heading = heading;
    f.pitch = pitch;
    f.fog = fog;
    const char* map_path = fixture_map();
    if(!map_path)
        return f;
    char args[512];
    std::snprintf(args, sizeof(args), " %s.png --camera %g,%g,%g,%g,%g --size %dx%d --fog %g,%g,%g %s > %s.out 2>&1",
                  name, x, y, z, heading, pitch, W, H, fog.r, fog.g, fog.b, extra.c_str(), name);
    const std::string cmd =
        test_shell_quote(KORVID_RUNTIME_DIR "/korvid-map") + " view " + test_shell_quote(map_path) + args;
    if(std::system(cmd.c_str()) != 0)
        return f;
    lodepng::decode(f.pixels, f.w, f.h, std::string(name) + ".png");
    return f;
}

constexpr Rgb sky_blue = {127.5F, 232.0F, 255.0F};
constexpr Rgb black = {0, 0, 0};

} // namespace

TEST(MapView, SkyFogAndTheMapPastItsEdge) {
    REQUIRE_DISPLAY();
    // Near the west edge, looking west and a little down, default fog colour.
    Frame f = view("view_edge", 20.0F, 8.0F, 256.0F, 270.0F, -10.0F, sky_blue);
    ASSERT_EQ(f.w, static_cast<unsigned>(W)) << "korvid-map view failed: see view_edge.out";
    for(int x = 0; x < W; x += 37)
        EXPECT_TRUE(close(f.at(x, 0), sky_blue, 1.0F)) << "sky at column " << x;
    // The east-edge wall appears again just west of the map edge (x 505..511 -> -7..0):
    // its +x face, in the top row (lower rows lie in the wall's own sunlight shadow).
    EXPECT_TRUE(close(f.at_world(0.0F, 10.5F, 255.5F), f.expect(wall_color, 0.75F, 0.0F, 255.5F)))
        << "the +x face of the wrapped wall";
    const float shade = 57.0F / 127.0F; // five solid steps up the diagonal
    EXPECT_TRUE(close(
        f.at_world(0.0F, 5.5F, 255.5F),
        f.expect({std::trunc(wall_color.r * shade), std::trunc(wall_color.g * shade), std::trunc(wall_color.b * shade)},
                 0.75F, 0.0F, 255.5F)))
        << "sunlight shading down the wall";
    // The floor runs on past the edge, fading into the fog with distance.
    const float near_x = -3.0F, far_x = -60.0F;
    Rgb near_floor = f.at_world(near_x, 1.0F, 240.5F);
    Rgb far_floor = f.at_world(far_x, 1.0F, 220.5F);
    EXPECT_TRUE(close(near_floor, f.expect(floor_color, 1.0F, near_x, 240.5F), 8.0F));
    EXPECT_TRUE(close(far_floor, f.expect(floor_color, 1.0F, far_x, 220.5F), 8.0F));
    EXPECT_GT(far_floor.b, near_floor.b + 40) << "farther floor is nearer the fog colour";
}

TEST(MapView, FaceBrightnessAndSunlightShading) {
    REQUIRE_DISPLAY();
    // South of the tower looking north (+z) and down: its top and -z face.
    Frame f = view("view_faces", 256.0F, 30.0F, 215.0F, 0.0F, -30.0F, black);
    ASSERT_EQ(f.w, static_cast<unsigned>(W)) << "korvid-map view failed: see view_faces.out";
    EXPECT_TRUE(close(f.at_world(255.5F, 21.0F, 255.5F), f.expect(tower_color, 1.0F, 255.5F, 255.5F)))
        << "top face, full sunlight";
    EXPECT_TRUE(close(f.at_world(255.5F, 10.5F, 250.0F), f.expect(tower_color, 0.875F, 255.5F, 250.0F))) << "-z face";
    EXPECT_TRUE(close(f.at_world(240.5F, 1.0F, 230.5F), f.expect(floor_color, 1.0F, 240.5F, 230.5F))) << "open floor";

    // North of the tower looking south: the floor behind it lies in its shadow,
    // fully (37/127) right at the tower, partly further out, not at all from 9 blocks on.
    Frame n = view("view_shadow", 256.0F, 30.0F, 300.0F, 180.0F, -35.0F, black);
    ASSERT_EQ(n.w, static_cast<unsigned>(W)) << "korvid-map view failed: see view_shadow.out";
    const float sun_full = 37.0F / 127.0F, sun_part = 85.0F / 127.0F;
    auto floor_at = [&](const Frame& fr, float sunlight, float z) {
        const Rgb lit = {std::trunc(floor_color.r * sunlight), std::trunc(floor_color.g * sunlight),
                         std::trunc(floor_color.b * sunlight)};
        return close(fr.at_world(255.5F, 1.0F, z), fr.expect(lit, 1.0F, 255.5F, z));
    };
    EXPECT_TRUE(floor_at(n, sun_full, 262.5F)) << "floor touching the tower";
    EXPECT_TRUE(floor_at(n, sun_part, 265.5F)) << "floor three blocks out";
    EXPECT_TRUE(floor_at(n, 1.0F, 272.5F)) << "floor beyond the shadow";

    // The greedy mesher has no sunlight: the same floor is unshaded.
    Frame g = view("view_shadow_greedy", 256.0F, 30.0F, 300.0F, 180.0F, -35.0F, black, "--greedy");
    ASSERT_EQ(g.w, static_cast<unsigned>(W)) << "see view_shadow_greedy.out";
    EXPECT_TRUE(floor_at(g, 1.0F, 262.5F));
}

TEST(MapView, AmbientOcclusionDarkensTheFloorAlongTheTower) {
    REQUIRE_DISPLAY();
    Frame plain = view("view_no_ao", 256.0F, 30.0F, 215.0F, 0.0F, -30.0F, black);
    Frame ao = view("view_ao", 256.0F, 30.0F, 215.0F, 0.0F, -30.0F, black, "--ao");
    ASSERT_EQ(plain.w, static_cast<unsigned>(W));
    ASSERT_EQ(ao.w, static_cast<unsigned>(W)) << "see view_ao.out";
    // On the floor cell against the tower's -z face, near the wall.
    const Rgb a = ao.at_world(255.5F, 1.0F, 249.8F), p = plain.at_world(255.5F, 1.0F, 249.8F);
    EXPECT_LT(a.r, p.r - 8) << "occluded corner is darker";
    // Open floor far from any wall is the same either way.
    EXPECT_TRUE(close(ao.at_world(230.5F, 1.0F, 235.5F), plain.at_world(230.5F, 1.0F, 235.5F), 2.0F));
}

TEST(MapView, BadArgumentsAndBadMapsFailCleanly) {
    std::FILE* junk = std::fopen("view_junk.vxl", "wb");
    ASSERT_NE(junk, nullptr);
    std::fputs("not a map at all", junk);
    std::fclose(junk);
    const std::string tool = test_shell_quote(std::string(KORVID_RUNTIME_DIR) + "/korvid-map") + " view ";
    struct Case {
        const char* what;
        std::string args;
    } cases[] = {
        {"missing output", "view_junk.vxl"},
        {"unreadable map", "no_such_map.vxl out.png"},
        {"malformed map", "view_junk.vxl out.png"},
        {"bad camera", test_shell_quote(fixture_map()) + " out.png --camera 1,2,3"},
        {"bad size", test_shell_quote(fixture_map()) + " out.png --size 10x"},
    };
    for(const Case& c : cases) {
        const int status = std::system((tool + c.args + " > view_bad.out 2>&1").c_str());
        EXPECT_NE(status, 0) << c.what;
        EXPECT_TRUE(WIFEXITED(status)) << c.what << ": ended by a signal";
    }
}

TEST(MapView, GeneratedMapUnderItsSky) {
    REQUIRE_DISPLAY();
    const std::string tool = test_shell_quote(std::string(KORVID_RUNTIME_DIR) + "/korvid-map");
    ASSERT_EQ(std::system((tool + " generate --seed 3 view_generated.vxl > view_generated.out 2>&1").c_str()), 0);
    ASSERT_EQ(std::system((tool + " view view_generated.vxl view_generated.png --camera 256,62,120,0,-15"
                                  " --size 400x300 >> view_generated.out 2>&1")
                              .c_str()),
              0)
        << "see view_generated.out";
    Frame f;
    ASSERT_EQ(lodepng::decode(f.pixels, f.w, f.h, "view_generated.png"), 0u);
    int sky = 0, terrain = 0;
    for(int x = 0; x < W; x++) {
        sky += close(f.at(x, 0), sky_blue, 1.0F);
        terrain += !close(f.at(x, H - 1), sky_blue, 30.0F);
    }
    EXPECT_GT(sky, W * 9 / 10) << "the top row is sky in the fog colour";
    EXPECT_GT(terrain, W * 9 / 10) << "the bottom row is terrain near the eye";
}
