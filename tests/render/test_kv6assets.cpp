// SPDX-License-Identifier: GPL-3.0-or-later
// The generated models on screen: every KV6 file of the runtime directory
// loads, passes its size limit and shows pixels in cube and point mode; whole
// figures cover their hit boxes. With KORVID_MODEL_SHEET=path.png and
// KORVID_FIGURE_SHEET=path.png the views are also written as contact sheets
// for looking at the models.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lodepng.h>

#include "base/config.h"
#include "kv6_views.h"
#include "model/kv6.h"
#include "world/mapstore.h"

namespace {

struct AssetModel {
    const char* path;
    float scale;
    float limit; // 0: none
    bool colorize;
};
// Only the block is colorized, so it is drawn in the tint and not in its own voxel colours.
const AssetModel asset_models[] = {
    {"kv6/playerdead.kv6", 0.1F, 0, false},
    {"kv6/playerhead.kv6", 0.1F, 1.2F, false},
    {"kv6/playertorso.kv6", 0.1F, 1.8F, false},
    {"kv6/playertorsoc.kv6", 0.1F, 1.6F, false},
    {"kv6/playerarms.kv6", 0.1F, 2.0F, false},
    {"kv6/playerleg.kv6", 0.1F, 2.0F, false},
    {"kv6/playerlegc.kv6", 0.1F, 1.6F, false},
    {"kv6/intel.kv6", 0.2F, 0, false},
    {"kv6/cp.kv6", 0.278F, 0, false},
    {"kv6/semi.kv6", 0.05F, 2.25F, false},
    {"kv6/smg.kv6", 0.05F, 2.25F, false},
    {"kv6/shotgun.kv6", 0.05F, 2.25F, false},
    {"kv6/spade.kv6", 0.05F, 2.25F, false},
    {"kv6/block.kv6", 0.05F, 2.25F, true},
    {"kv6/grenade.kv6", 0.05F, 2.25F, false},
    {"kv6/semitracer.kv6", 0.05F, 0, false},
    {"kv6/smgtracer.kv6", 0.05F, 0, false},
    {"kv6/shotguntracer.kv6", 0.05F, 0, false},
    {"kv6/semicasing.kv6", 0.0125F, 0, false},
    {"kv6/smgcasing.kv6", 0.0125F, 0, false},
    {"kv6/shotguncasing.kv6", 0.0125F, 0, false},
};

constexpr int CELL = 200;
constexpr int COLUMNS = 7;

} // namespace

TEST(Kv6Assets, EveryGeneratedModelShowsOnScreenInBothModes) {
    REQUIRE_GL();
    config_defaults(settings);
    view_setup();
    Kv6Renderer renderer;
    const int count = static_cast<int>(std::size(asset_models));
    const int rows = (count + COLUMNS - 1) / COLUMNS;
    ViewSheet sheet(CELL, COLUMNS, 2 * rows);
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
            std::vector<uint8_t> px = view_model(renderer, m, mode == 1, CELL);
            size_t drawn = 0;
            for(size_t p = 0; p < px.size(); p += 4)
                drawn += px[p] != px[0] || px[p + 1] != px[1] || px[p + 2] != px[2];
            EXPECT_GT(drawn, size_t(CELL * CELL / 50)) << (mode ? "points" : "cubes");
            sheet.put((mode * rows + i / COLUMNS) * COLUMNS + i % COLUMNS, px);
            kv6_release(renderer, m);
        }
    }
    kv6_renderer_destroy(renderer);
    if(const char* out = std::getenv("KORVID_MODEL_SHEET")) {
        EXPECT_EQ(lodepng::encode(out, sheet.rgba, sheet.width(), sheet.height()), 0u);
    }
}

namespace {

// The view is 3 blocks wide at 100 pixels per block, and figure_at relies on both numbers.
constexpr int FIGURE = 300;

// Pixel of the figure view at anchor-relative (x, y) in blocks.
std::array<uint8_t, 3> figure_at(const std::vector<uint8_t>& px, float x, float y) {
    // Column 0 is x = -1.5 and row 0 is y = -2.4, with rows counting upwards; (0.05, 0.25) lands
    // near column 155, row 265. Callers have to keep x within -1.5..1.5 and y within -2.4..0.6.
    int col = static_cast<int>((x + 1.5F) * 100), row = static_cast<int>((y + 2.4F) * 100);
    const uint8_t* p = &px[(size_t(row) * FIGURE + col) * 4];
    return {p[0], p[1], p[2]};
}

} // namespace

TEST(Kv6Assets, WholeFigureCoversItsHitBoxesFromTheFrontAndTheSide) {
    REQUIRE_GL();
    config_defaults(settings);
    view_setup();
    ModelSet models;
    modelset_load(models, KORVID_RUNTIME_DIR);
    Kv6Renderer renderer;
    struct View {
        const char* name;
        PoseVec facing;
    };
    const View views[] = {{"front", {0, 0, 1}}, {"side", {1, 0, 0}}};
    ViewSheet sheet(FIGURE, 4, 1);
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
            std::vector<uint8_t> px = view_figure(renderer, models, in, false, FIGURE);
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
            sheet.put(cell++, px);
        }
    }
    kv6_renderer_destroy(renderer);
    if(const char* out = std::getenv("KORVID_FIGURE_SHEET")) {
        EXPECT_EQ(lodepng::encode(out, sheet.rgba, sheet.width(), sheet.height()), 0u);
    }
}
