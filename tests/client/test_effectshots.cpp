// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots of the effects in the client's world pass under Xvfb: a tracer
// crossing the view, an explosion's smoke with a darkened damaged wall, and a
// cut-off tower falling as debris. Each is checked against the same frame
// without the effect, and the sheet of all three against
// tests/client/reference/effects.png; players of both teams with their tools,
// crouching and dead, with name tags, against players.png (KORVID_UPDATE_REFERENCES=1 rewrites it;
// a mismatch leaves effects-actual.png beside the test).
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lodepng.h>

#include "base/channel.h"
#include "base/config.h"
#include "client/effects.h"
#include "client/gamestate.h"
#include "client/playerview.h"
#include "client/worldview.h"
#include "render/chunkgrid.h"
#include "render/effectsdraw.h"
#include "render/font.h"
#include "render/kv6_views.h"
#include "render/render.h"
#include "render/texture.h"
#include "sim/camera.h"
#include "world/chunk.h"
#include "world/collapse.h"
#include "world/map.h"

namespace {

constexpr int W = 200, H = 150;
constexpr uint32_t WALL = 0x0040A040;  // game order: green
constexpr uint32_t TOWER = 0x00C03050; // game order: red 0x50, green 0x30, blue 0xC0

class EffectShots : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_GL();
        config_defaults(settings);
        settings.window_width = W;
        settings.window_height = H;
        view_setup();
        fog_color = FOG_COLOR_DEFAULT;
        modelset_load(models_, KORVID_RUNTIME_DIR);
        map_init(world_);
        // A wall across the view 12 blocks ahead, a tower 6 ahead and to the left.
        for(int x = 90; x <= 110; x++)
            for(int y = 1; y <= 8; y++)
                map_set_block(world_, x, y, 112, WALL);
        for(int y = 1; y <= 9; y++)
            map_set_block(world_, 103, y, 106, TOWER);
        camera_.mode = CAMERAMODE_SPECTATOR;
        camera_.pos[0] = 100.5F;
        camera_.pos[1] = 5.5F;
        camera_.pos[2] = 100.5F;
        camera_.rx = 1.5707964F;
        camera_.ry = 0.0F;
        camera_direction(camera_, forward_);
        auto fog = texture_fog_pixels();
        texture_create(fog_texture, 512, 512, fog.data());
        texture_filter_linear(fog_texture.texture_id);
    }
    void TearDown() override {
        kv6_renderer_destroy(renderer_);
    }
    // Meshes every chunk of the map as it is now (no workers).
    void mesh_map() {
        chunk_setup(chunks_);
        chunk_grid_setup();
        for(Chunk& chunk : chunk_grid) {
            ChunkJob job{chunk.x, chunk.y, {}, false};
            channel_push(chunks_.results, chunk_mesh_job(world_.map, &world_.lock, job, false, false));
        }
        chunkgrid_apply_results(chunks_);
    }
    Vec3 ahead(float d, float up = 0, float side = 0) const {
        // The camera looks along `forward_` (horizontal); `side` is to its right.
        const Vec3 f = {forward_[0], forward_[1], forward_[2]};
        const Vec3 s = {-f.z, 0, f.x};
        return Vec3{camera_.pos[0], camera_.pos[1], camera_.pos[2]} + f * d + Vec3{0, up, 0} + s * side;
    }
    std::vector<uint8_t> frame(float now) {
        glViewport(0, 0, W, H);
        RenderScene scene{&world_, nullptr, false, &camera_};
        worldview_hooks(
            scene, WorldViewRecords{&fx_, &drawer_, &renderer_, &models_, &world_, &camera_, now, VIEW_TEAM_COLORS});
        render_init();
        glClearColor(fog_color[0], fog_color[1], fog_color[2], 1.0F);
        render_world(scene);
        return render_read_pixels(0, 0, W, H);
    }
    World world_;
    ChunkSystem chunks_;
    Camera camera_;
    float forward_[3] = {0, 0, 1};
    Effects fx_;
    EffectsDrawer drawer_;
    ModelSet models_;
    Kv6Renderer renderer_;
};

size_t differing_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = 0;
    for(size_t i = 0; i < a.size(); i += 4)
        n += std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 30;
    return n;
}

template <class Pred>
size_t count_pixels(const std::vector<uint8_t>& px, Pred pred) {
    size_t n = 0;
    for(size_t i = 0; i < px.size(); i += 4)
        n += pred(px[i], px[i + 1], px[i + 2]);
    return n;
}

void expect_matches_reference(const ViewSheet& sheet, const char* name) {
    const std::string path = std::string(KORVID_SOURCE_DIR) + "/tests/client/reference/" + name + ".png";
    if(std::getenv("KORVID_UPDATE_REFERENCES")) {
        ASSERT_EQ(lodepng::encode(path, sheet.rgba, sheet.width(), sheet.height()), 0u) << path;
        return;
    }
    std::vector<unsigned char> ref;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng::decode(ref, w, h, path), 0u) << "no reference " << path;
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

// A square sheet cell from the W x H frame: its middle H x H columns.
std::vector<uint8_t> square(const std::vector<uint8_t>& px) {
    std::vector<uint8_t> out(size_t(H) * H * 4);
    const int x0 = (W - H) / 2;
    for(int y = 0; y < H; y++)
        for(int x = 0; x < H; x++)
            for(int k = 0; k < 4; k++)
                out[(size_t(y) * H + x) * 4 + k] = px[(size_t(y) * W + x0 + x) * 4 + k];
    return out;
}

TEST_F(EffectShots, TracerExplosionAndFallingDebrisInTheWorldPass) {
    // The tower is cut at height 2: the collapse check takes the part above it
    // off the map, and the client turns it into a falling body.
    map_set_block(world_, 103, 2, 106, BLOCK_REMOVE);
    Debris fallen;
    ASSERT_TRUE(collapse_check(world_, CollapseRequest{103, 3, 106}, fallen));
    mesh_map();
    const std::vector<uint8_t> bare = frame(0);
    ViewSheet sheet(H, 3, 1);

    // 1. A rifle tracer crossing the view 4 blocks ahead.
    Tracer t;
    t.position = ahead(4, 0.3F, -0.5F);
    t.velocity = Vec3{-forward_[2], 0, forward_[0]} * 8.0F;
    t.start = t.position;
    ASSERT_TRUE(tracer_add(fx_.tracers, t));
    const std::vector<uint8_t> tracer = frame(0);
    EXPECT_GT(differing_pixels(bare, tracer), 20u) << "the tracer shows";
    sheet.put(0, square(tracer));
    fx_.tracers.items.clear();

    // 2. A grenade exploding 8 blocks ahead on the floor, 0.2 s later, in front
    // of a wall block darkened by 100 damage.
    const MapWorld query(world_.map, &world_.lock);
    Grenade g;
    g.position = ahead(8, -4.0F, 1.0F);
    grenade_explode(g, query, fx_.particles, fx_.rng, 0);
    EffectSounds sounds;
    for(int i = 0; i < 12; i++)
        effects_sub_step(fx_, query, (i + 1) / 60.0F, 1 / 60.0F, sounds);
    block_damage_add(fx_.damage, {98, 6, 112}, 100, 0.2F);
    const std::vector<uint8_t> explosion = frame(0.2F);
    const size_t smoke = count_pixels(explosion, [](int r, int gr, int b) {
        return std::abs(r - gr) < 12 && std::abs(gr - b) < 12 && r > 40 && r < 140;
    });
    EXPECT_GT(smoke, 150u) << "grey smoke";
    fx_.particles.items.clear();
    const std::vector<uint8_t> undamaged_smokeless = frame(0.2F);
    fx_.damage.entries.clear();
    EXPECT_GT(differing_pixels(frame(0.2F), undamaged_smokeless), 30u) << "the damaged block is darker";
    sheet.put(1, square(explosion));

    // 3. The cut-off tower 0.25 s into its fall.
    effects_add_debris(fx_, fallen, 0, sounds);
    ASSERT_EQ(fx_.debris.size(), 1u);
    for(int i = 0; i < 15; i++)
        effects_sub_step(fx_, query, (i + 1) / 60.0F, 1 / 60.0F, sounds);
    ASSERT_EQ(fx_.debris.size(), 1u) << "still falling";
    const std::vector<uint8_t> debris = frame(0.25F);
    const auto tower_coloured = [](int r, int gr, int b) { return b > r + 60 && b > gr + 60 && b < 240; };
    // The map keeps only the tower's ground block; the rest draws as the body.
    EXPECT_GT(count_pixels(debris, tower_coloured), count_pixels(bare, tower_coloured) + 300)
        << "the falling body draws in the tower's colours";
    sheet.put(2, square(debris));
    expect_matches_reference(sheet, "effects");
}

// Players as the client's frame draws them: the full figures of both teams
// with each tool, one crouching, a dead body, and the name tags of the
// spectator camera, through the same hooks as the game.
TEST_F(EffectShots, PlayersOfBothTeamsWithTheirToolsAndNameTags) {
    ASSERT_TRUE(font_init_from((std::string(KORVID_RUNTIME_DIR) + "/fonts").c_str()));
    for(int y = 1; y <= 9; y++)
        map_set_block(world_, 103, y, 106, BLOCK_REMOVE); // the tower would hide a figure
    mesh_map();
    GameState game;
    game.teams[0] = {"Blue", 0x28, 0x5A, 0xC0};
    game.teams[1] = {"Green", 0x40, 0xA0, 0x30};
    Players players;
    players.local_player_id = 31; // not among the drawn: the camera flies free
    struct Figure {
        float side;
        int8_t team;
        uint8_t tool;
        bool crouch, alive;
    };
    const Figure figures[] = {
        {-3.0F, 0, TOOL_GUN, false, true},    {-1.5F, 0, TOOL_SPADE, false, true}, {0.0F, 1, TOOL_BLOCK, true, true},
        {1.5F, 1, TOOL_GRENADE, false, true}, {3.0F, 1, TOOL_GUN, false, false},
    };
    for(size_t i = 0; i < std::size(figures); i++) {
        const Figure& f = figures[i];
        Player& p = players.slot[i];
        p.connected = 1;
        p.alive = f.alive;
        p.team = f.team;
        p.held_tool = f.tool;
        p.weapon = WEAPON_SMG;
        p.input_keys = f.crouch ? INPUT_CROUCH : 0;
        p.block_color[0] = 200;
        p.pos = ahead(7, 0, f.side);
        p.pos.y = f.crouch ? 2.35F : 3.25F;
        p.eye = p.pos;
        p.orientation = p.orientation_smooth = {0, 0, -1}; // facing the camera
        player_set_name(p, std::string(1, static_cast<char>('A' + i)));
    }
    Camera camera = camera_;
    camera.pos[1] = 4.0F;
    RenderScene scene{&world_, nullptr, false, &camera};
    WorldViewRecords view{
        &fx_,    &drawer_, &renderer_, &models_,
        &world_, &camera,  1.0F,       {gamestate_team_color(game, 0), gamestate_team_color(game, 1)}};
    view.draw_players = [&] {
        PlayerViewRecords r{&renderer_, &models_, &players, &game, &world_, &camera, 1.0F};
        playerview_render(r);
    };
    const auto draw = [&] {
        worldview_hooks(scene, view);
        glViewport(0, 0, W, H);
        render_init();
        glClearColor(fog_color[0], fog_color[1], fog_color[2], 1.0F);
        render_world(scene);
        return render_read_pixels(0, 0, W, H);
    };
    const std::vector<uint8_t> px = draw();
    view.draw_players = {};
    const std::vector<uint8_t> bare = draw();
    // Among the pixels the players changed: each team's colour.
    const auto count_changed = [&](auto pred) {
        size_t n = 0;
        for(size_t i = 0; i < px.size(); i += 4)
            n += (px[i] != bare[i] || px[i + 1] != bare[i + 1] || px[i + 2] != bare[i + 2]) &&
                 pred(px[i], px[i + 1], px[i + 2]);
        return n;
    };
    EXPECT_GT(count_changed([](int r, int g, int b) { return b > 80 && b > r + 50 && b > g + 30; }), 30u)
        << "team 0's colour on its figures and tags";
    EXPECT_GT(count_changed([](int r, int g, int b) { return g > 70 && g > r + 30 && g > b + 30; }), 30u)
        << "team 1's colour on its figures and tags";
    EXPECT_NE(players.slot[0].casing_pos, Vec3{}) << "the drawn gun's casing point is written back";
    ViewSheet sheet(W, 1, 1);
    std::vector<uint8_t> cell(size_t(W) * W * 4, 0);
    std::copy(px.begin(), px.end(), cell.begin() + size_t(W) * (W - H) / 2 * 4);
    sheet.put(0, cell);
    expect_matches_reference(sheet, "players");
}

} // namespace
