// The generated models on screen: every KV6 file of the runtime directory
// loads, passes its size limit and shows pixels in cube and point mode. With
// KORVID_MODEL_SHEET=path.png the views are also written as a contact sheet
// for looking at the models; KORVID_FIGURE_SHEET=path.png does the same for
// whole figures, whose drawn parts must cover their hit boxes.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lodepng.h>

#include "core/config.h"
#include "model/kv6.h"
#include "model/modelset.h"
#include "model/playerpose.h"
#include "render/kv6draw.h"
#include "render/playerdraw.h"
#include "render/matrix.h"
#include "render/meshbuffer.h"
#include "render/render.h"
#include "render/texture.h"
#include "render_fixture.h"
#include "world/mapstore.h"

namespace {

struct AssetModel {
    const char* path;
    float scale;
    float limit; // 0: none
    bool colorize;
};
const AssetModel asset_models[] = {
    {"kv6/playerdead.kv6", 0.1F, 0, false},      {"kv6/playerhead.kv6", 0.1F, 1.2F, false},
    {"kv6/playertorso.kv6", 0.1F, 1.8F, false},  {"kv6/playertorsoc.kv6", 0.1F, 1.6F, false},
    {"kv6/playerarms.kv6", 0.1F, 2.0F, false},   {"kv6/playerleg.kv6", 0.1F, 2.0F, false},
    {"kv6/playerlegc.kv6", 0.1F, 1.6F, false},   {"kv6/intel.kv6", 0.2F, 0, false},
    {"kv6/cp.kv6", 0.278F, 0, false},            {"kv6/semi.kv6", 0.05F, 2.25F, false},
    {"kv6/smg.kv6", 0.05F, 2.25F, false},        {"kv6/shotgun.kv6", 0.05F, 2.25F, false},
    {"kv6/spade.kv6", 0.05F, 2.25F, false},      {"kv6/block.kv6", 0.05F, 2.25F, true},
    {"kv6/grenade.kv6", 0.05F, 2.25F, false},    {"kv6/semitracer.kv6", 0.05F, 0, false},
    {"kv6/smgtracer.kv6", 0.05F, 0, false},      {"kv6/shotguntracer.kv6", 0.05F, 0, false},
    {"kv6/semicasing.kv6", 0.0125F, 0, false},   {"kv6/smgcasing.kv6", 0.0125F, 0, false},
    {"kv6/shotguncasing.kv6", 0.0125F, 0, false},
};

constexpr int CELL = 200;
constexpr int COLUMNS = 7;

// Draws the model turned three-quarters toward the viewer, filling a CELL
// square at the bottom-left of the window; returns the cell's pixels.
std::vector<uint8_t> view_model(Kv6Renderer& r, Kv6Model& m, bool points) {
    glViewport(0, 0, CELL, CELL);
    glClearColor(0.35F, 0.38F, 0.42F, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    float largest = std::max({m.size_x, m.size_y, m.size_z}) * m.scale;
    float h = 0.62F * largest;
    glm_ortho(-h, h, -h, h, -10, 10, matrix_projection);
    matrix_upload_p();
    glm_mat4_identity(matrix_view);
    glm_mat4_identity(matrix_model);
    glm_rotate_x(matrix_model, 0.45F, matrix_model);
    glm_rotate_y(matrix_model, -0.75F, matrix_model);
    vec3 centre = {-(m.size_x / 2.0F - m.pivot_x) * m.scale, -(m.size_z / 2.0F - m.pivot_z) * m.scale,
                   -(m.size_y / 2.0F - m.pivot_y) * m.scale};
    glm_translate(matrix_model, centre);
    matrix_upload();
    Kv6DrawFrame frame;
    frame.points = points;
    frame.viewport_height = CELL;
    frame.team_colors = {0x00C05A28, 0x0030A040};
    kv6_render(r, m, 0, frame);
    return render_read_pixels(0, 0, CELL, CELL);
}

void sheet_put(std::vector<uint8_t>& sheet, int sheet_w, int cell_x, int cell_y, const std::vector<uint8_t>& px) {
    for(int y = 0; y < CELL; y++)
        for(int x = 0; x < CELL; x++)
            for(int k = 0; k < 4; k++) {
                // GL rows run bottom first; the sheet's top first.
                size_t to = ((size_t(cell_y) * CELL + (CELL - 1 - y)) * sheet_w + size_t(cell_x) * CELL + x) * 4 + k;
                // Cube quads carry alpha 0: the sheet is opaque.
                sheet[to] = k == 3 ? 255 : px[(size_t(y) * CELL + x) * 4 + k];
            }
}

} // namespace

TEST(Kv6Assets, EveryGeneratedModelShowsOnScreenInBothModes) {
    REQUIRE_GL();
    config_defaults(settings);
    meshbuffer_init();
    render_init();
    if(!blank_texture.texture_id) {
        const uint8_t blank[4] = {0, 0, 0, 0};
        texture_create(blank_texture, 1, 1, blank);
    }
    Map empty;
    kv6_set_lighting(empty, nullptr, -1, -1, -1);
    Kv6Renderer renderer;
    const int count = static_cast<int>(std::size(asset_models));
    const int rows = (count + COLUMNS - 1) / COLUMNS;
    const int sheet_w = COLUMNS * CELL, sheet_h = 2 * rows * CELL;
    std::vector<uint8_t> sheet(size_t(sheet_w) * sheet_h * 4, 0);
    for(int i = 0; i < count; i++) {
        const AssetModel& a = asset_models[i];
        SCOPED_TRACE(a.path);
        Kv6Model m;
        ASSERT_TRUE(kv6_load(m, (std::string(KORVID_RUNTIME_DIR) + "/" + a.path).c_str(), a.scale));
        if(a.limit > 0)
            kv6_check_size(m, a.limit);
        ASSERT_GT(m.voxel_count, 0u);
        m.colorize = a.colorize;
        m.tint = {0.55F, 0.4F, 0.25F};
        for(int mode = 0; mode < 2; mode++) {
            std::vector<uint8_t> px = view_model(renderer, m, mode == 1);
            size_t drawn = 0;
            for(size_t p = 0; p < px.size(); p += 4)
                drawn += px[p] != px[0] || px[p + 1] != px[1] || px[p + 2] != px[2];
            EXPECT_GT(drawn, size_t(CELL * CELL / 50)) << (mode ? "points" : "cubes");
            sheet_put(sheet, sheet_w, i % COLUMNS, mode * rows + i / COLUMNS, px);
            kv6_release(m);
        }
    }
    kv6_renderer_destroy(renderer);
    if(const char* out = std::getenv("KORVID_MODEL_SHEET")) {
        EXPECT_EQ(lodepng::encode(out, sheet, sheet_w, sheet_h), 0u);
    }
}

namespace {

constexpr int FIGURE = 300;

// Draws a whole standing figure whose anchor (eye + 0.85) is at (0, 0, 0),
// seen along -z with 1 block = 100 pixels, and returns its pixels.
std::vector<uint8_t> view_figure(Kv6Renderer& r, ModelSet& models, const PlayerPoseInput& in, int team) {
    glViewport(0, 0, FIGURE, FIGURE);
    glClearColor(0.35F, 0.38F, 0.42F, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glm_ortho(-1.5F, 1.5F, -2.4F, 0.6F, -50, 50, matrix_projection);
    matrix_upload_p();
    glm_mat4_identity(matrix_view);
    glm_mat4_identity(matrix_model);
    PlayerPose pose;
    PlayerPoseInput figure = in;
    figure.team = team;
    player_pose_body(models, figure, pose);
    Kv6DrawFrame frame;
    frame.viewport_height = FIGURE;
    frame.team_colors = {0x00C05A28, 0x0030A040};
    playerdraw_pose(r, models, pose, frame);
    return render_read_pixels(0, 0, FIGURE, FIGURE);
}

// Pixel of the figure view at anchor-relative (x, y) in blocks.
std::array<uint8_t, 3> figure_at(const std::vector<uint8_t>& px, float x, float y) {
    int col = static_cast<int>((x + 1.5F) * 100), row = static_cast<int>((y + 2.4F) * 100);
    const uint8_t* p = &px[(size_t(row) * FIGURE + col) * 4];
    return {p[0], p[1], p[2]};
}

} // namespace

TEST(Kv6Assets, WholeFigureCoversItsHitBoxesFromTheFrontAndTheSide) {
    REQUIRE_GL();
    config_defaults(settings);
    meshbuffer_init();
    render_init();
    glDisable(GL_CULL_FACE); // the side view looks at both halves
    if(!blank_texture.texture_id) {
        const uint8_t blank[4] = {0, 0, 0, 0};
        texture_create(blank_texture, 1, 1, blank);
    }
    Map empty;
    kv6_set_lighting(empty, nullptr, -1, -1, -1);
    ModelSet models;
    modelset_load(models, KORVID_RUNTIME_DIR);
    Kv6Renderer renderer;
    struct View {
        const char* name;
        PoseVec facing;
    };
    const View views[] = {{"front", {0, 0, 1}}, {"side", {1, 0, 0}}};
    std::vector<uint8_t> sheet(size_t(4) * FIGURE * 2 * FIGURE * 4, 0);
    int cell = 0;
    for(const View& v : views) {
        for(int team : {0, 1}) {
            SCOPED_TRACE(std::string(v.name) + (team ? " team 1" : " team 0"));
            PlayerPoseInput in;
            in.eye = {0, -0.85F, 0};
            in.orientation = v.facing;
            in.orientation_smooth = v.facing;
            in.tool = HeldTool::Gun;
            in.team = team;
            std::vector<uint8_t> px = view_figure(renderer, models, in, team);
            const std::array<uint8_t, 3> bg = figure_at(px, -1.45F, 0.55F);
            // Box centres (anchor-relative height): head 0.25, torso -0.5,
            // legs -1.5; clear air above the head and below the feet.
            for(float y : {0.25F, -0.5F})
                EXPECT_NE(figure_at(px, 0.05F, y), bg) << "nothing drawn at height " << y;
            // Legs: +-0.25 beside the middle seen from the front, overlapping from the side.
            const float leg_x = v.facing[0] > 0 ? 0.1F : 0.3F;
            EXPECT_NE(figure_at(px, leg_x, -1.5F), bg) << "no leg";
            EXPECT_NE(figure_at(px, -leg_x + 0.1F, -1.5F), bg) << "no other leg";
            EXPECT_EQ(figure_at(px, 0.05F, -1.5F) == bg, v.facing[0] == 0) << "a gap between the legs only in front";
            EXPECT_EQ(figure_at(px, 0.05F, 0.58F), bg) << "drawn above the head box";
            EXPECT_EQ(figure_at(px, 0.05F, -2.15F), bg) << "drawn below the feet";
            // The shirt shows the team colour: blue for team 0, green for team 1.
            auto shirt = figure_at(px, v.facing[0] > 0 ? 0.0F : 0.3F, -0.3F);
            if(team == 0)
                EXPECT_GT(shirt[2], shirt[1]) << int(shirt[0]) << "," << int(shirt[1]) << "," << int(shirt[2]);
            else
                EXPECT_GT(shirt[1], shirt[2]) << int(shirt[0]) << "," << int(shirt[1]) << "," << int(shirt[2]);
            for(int y = 0; y < FIGURE; y++)
                for(int x = 0; x < FIGURE; x++)
                    for(int k = 0; k < 4; k++) {
                        size_t to = ((size_t(FIGURE - 1 - y) * 4 * FIGURE) + size_t(cell) * FIGURE + x) * 4 + k;
                        sheet[to] = k == 3 ? 255 : px[(size_t(y) * FIGURE + x) * 4 + k];
                    }
            cell++;
        }
    }
    for(Kv6Model& m : models.models)
        kv6_release(m);
    kv6_renderer_destroy(renderer);
    if(const char* out = std::getenv("KORVID_FIGURE_SHEET")) {
        EXPECT_EQ(lodepng::encode(out, sheet, 4 * FIGURE, FIGURE), 0u);
    }
}
