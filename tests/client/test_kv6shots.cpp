// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots of the generated models compared with the references kept in
// tests/render/reference: figures of both teams from the front and the side
// with every tool, the first-person view with every tool, a dead body, the
// intel, a tent, a figure in point mode and name tags. KORVID_UPDATE_REFERENCES=1
// rewrites the references after a deliberate change; a mismatch leaves the
// drawn sheet beside the test as NAME-actual.png.
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lodepng.h>

#include "base/config.h"
#include "client/gamestate.h"
#include "client/mapobjects.h"
#include "render/font.h"
#include "render/kv6_views.h"
#include "render/render.h"
#include "sim/camera.h"

namespace {

constexpr int SHOT = 160;

std::string reference_path(const char* name) {
    return std::string(KORVID_SOURCE_DIR) + "/tests/render/reference/" + name + ".png";
}

// Compares the sheet with its reference: at most 0.5 % of the pixels may
// differ by more than 16 in a channel (rasteriser rounding at edges).
void expect_matches_reference(const ViewSheet& sheet, const char* name) {
    const std::string path = reference_path(name);
    if(std::getenv("KORVID_UPDATE_REFERENCES")) {
        ASSERT_EQ(lodepng::encode(path, sheet.rgba, sheet.width(), sheet.height()), 0u) << path;
        return;
    }
    std::vector<unsigned char> ref;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng::decode(ref, w, h, path), 0u)
        << "no reference " << path << " (KORVID_UPDATE_REFERENCES=1 writes it)";
    ASSERT_EQ(w, unsigned(sheet.width()));
    ASSERT_EQ(h, unsigned(sheet.height()));
    size_t differing = 0;
    for(size_t i = 0; i < ref.size(); i += 4)
        for(int k = 0; k < 3; k++)
            if(std::abs(int(ref[i + k]) - int(sheet.rgba[i + k])) > 16) {
                differing++;
                break;
            }
    const size_t allowed = size_t(w) * h / 200;
    if(differing > allowed)
        lodepng::encode(std::string(name) + "-actual.png", sheet.rgba, sheet.width(), sheet.height());
    EXPECT_LE(differing, allowed) << name << ": " << differing << " pixels differ from the reference";
}

PlayerPoseInput figure(int team, HeldTool tool, PoseVec facing) {
    PlayerPoseInput in;
    in.eye = {0, -0.85F, 0};
    in.orientation = facing;
    in.orientation_smooth = facing;
    in.tool = tool;
    in.team = team;
    in.block_color = {0.75F, 0.3F, 0.2F}; // the held block shows the player's colour
    return in;
}

class Kv6Shots : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_GL();
        config_defaults(settings);
        view_setup();
        modelset_load(models_, KORVID_RUNTIME_DIR);
    }
    void TearDown() override {
        kv6_renderer_destroy(renderer_);
    }
    ModelSet models_;
    Kv6Renderer renderer_;
};

constexpr HeldTool TOOLS[] = {HeldTool::Spade, HeldTool::Block, HeldTool::Gun, HeldTool::Grenade};

} // namespace

TEST_F(Kv6Shots, FiguresOfBothTeamsFromTheFrontAndTheSideWithEveryTool) {
    ViewSheet sheet(SHOT, 8, 2);
    int cell = 0;
    for(int team : {0, 1})
        for(PoseVec facing : {PoseVec{0, 0, 1}, PoseVec{1, 0, 0}})
            for(HeldTool tool : TOOLS)
                sheet.put(cell++, view_figure(renderer_, models_, figure(team, tool, facing), false, SHOT));
    expect_matches_reference(sheet, "models_figures");
}

TEST_F(Kv6Shots, FirstPersonToolsDeadBodyIntelTentAndPointMode) {
    ViewSheet sheet(SHOT, 8, 1);
    int cell = 0;
    for(HeldTool tool : TOOLS) {
        PlayerPoseInput in = figure(0, tool, {1, -0.2F, 0});
        in.eye = {0, 0, 0};
        in.local = true;
        sheet.put(cell++, view_first_person(renderer_, models_, in, false, SHOT));
    }
    sheet.put(cell++, view_model(renderer_, modelset_get(models_, ModelId::PlayerDead), false, SHOT, 0));
    sheet.put(cell++, view_model(renderer_, modelset_get(models_, ModelId::Intel), false, SHOT, 0));
    sheet.put(cell++, view_model(renderer_, modelset_get(models_, ModelId::Tent), false, SHOT, 1));
    sheet.put(cell++, view_figure(renderer_, models_, figure(0, HeldTool::Gun, {0, 0, 1}), true, SHOT));
    expect_matches_reference(sheet, "models_views");
}

TEST_F(Kv6Shots, NameTagFacesTheCameraInItsTeamColourThroughWalls) {
    ASSERT_TRUE(font_init_from((std::string(KORVID_RUNTIME_DIR) + "/fonts").c_str()));
    struct Case {
        float rx, ry;
    };
    const Case cases[] = {{1.5707964F, 0.0F}, {1.5707964F, 2.0F}, {1.2F, 4.0F}};
    ViewSheet sheet(2 * SHOT, 3, 1);
    int cell = 0;
    for(const Case& c : cases) {
        SCOPED_TRACE(c.ry);
        view_clear(2 * SHOT);
        glm_perspective(70.0F * 3.14159265F / 180.0F, 1.0F, 0.05F, 100.0F, matrix_projection);
        matrix_upload_p();
        Camera camera;
        camera.mode = CAMERAMODE_SPECTATOR;
        camera.pos[0] = 100;
        camera.pos[1] = 30;
        camera.pos[2] = 100;
        camera.rx = c.rx;
        camera.ry = c.ry;
        glm_mat4_identity(matrix_view);
        render_apply_camera(camera);
        glm_mat4_identity(matrix_model);
        float f[3];
        camera_direction(camera, f);
        // A wall half way, then the tag 6 blocks ahead: the tag's text sits
        // 2.35 above the eye height given.
        const PoseVec at = {camera.pos[0] + 6 * f[0], camera.pos[1] + 6 * f[1], camera.pos[2] + 6 * f[2]};
        matrix_upload();
        glColor3f(0.2F, 0.2F, 0.2F);
        glDisable(GL_CULL_FACE);
        glBegin(GL_QUADS);
        for(auto [u, v] : {std::pair{-3, -3}, std::pair{3, -3}, std::pair{3, 3}, std::pair{-3, 3}}) {
            // A square across the view direction, 3 blocks ahead.
            float side[3] = {-f[2], 0, f[0]};
            glVertex3f(camera.pos[0] + 3 * f[0] + u * side[0], camera.pos[1] + 3 * f[1] + v,
                       camera.pos[2] + 3 * f[2] + u * side[2]);
        }
        glEnd();
        glEnable(GL_CULL_FACE);
        mat4 tag;
        nametag_pose(at, at[1] - 2.35F - 0.3F, false, c.rx, c.ry, tag);
        playerdraw_nametag("Player", tag, VIEW_TEAM_COLORS[0]);
        std::vector<uint8_t> px = render_read_pixels(0, 0, 2 * SHOT, 2 * SHOT);
        size_t team_pixels = 0;
        for(size_t i = 0; i < px.size(); i += 4)
            team_pixels += px[i + 2] > 150 && px[i + 2] > px[i] + 80; // blue text over the grey wall
        EXPECT_GT(team_pixels, 200u) << "the tag reads toward the camera, over the wall";
        sheet.put(cell++, px);
    }
    expect_matches_reference(sheet, "models_nametag");
}

TEST_F(Kv6Shots, MapObjectsDrawFromTheGameStateAndSkipImpossiblePositions) {
    GameState s;
    s.mode = GAME_MODE_CTF;
    s.ctf.intel[0] = {0, std::numeric_limits<float>::quiet_NaN(), 0, 0};
    s.ctf.intel[1] = {0, 1e30F, 1e30F, -1e30F};
    s.ctf.base[1] = {0.5F, 0.5F, 63}; // tent standing at the origin, y 1
    Map map;
    mapstore_create(map, 512, 512, 64, nullptr, 0);
    view_clear(SHOT);
    glm_ortho(-3, 3, -2, 4, -50, 50, matrix_projection);
    matrix_upload_p();
    glm_mat4_identity(matrix_view);
    glm_mat4_identity(matrix_model);
    mapobjects_render(renderer_, models_, s, map, nullptr, view_frame(false, SHOT));
    std::vector<uint8_t> px = render_read_pixels(0, 0, SHOT, SHOT);
    // The tent's canvas in team 1's green above its dark entrance.
    const uint8_t* p = &px[(size_t((2.5 + 2) / 6 * SHOT) * SHOT + size_t((0.5 + 3) / 6 * SHOT)) * 4]; // y 2.5, x 0.5
    EXPECT_GT(p[1], p[2] + 40) << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
    mapstore_free(map);
}
