// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots of the in-game screen over a small world, drawn by the real
// frame (render_frame with the world stage and the screen's 2D pass) in a
// real GLFW window, compared with the references kept in
// tests/client/reference: the team menu at map start, first person with the
// HUD, the scoreboard and the full map. KORVID_UPDATE_REFERENCES=1 rewrites
// the references after a deliberate change; a mismatch leaves NAME-actual.png
// beside the test.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lodepng.h>

#include "base/channel.h"
#include "base/config.h"
#include "client/app.h"
#include "client/chat.h"
#include "client/frameview.h"
#include "client/gamestate.h"
#include "client/hud_ingame.h"
#include "client/keys.h"
#include "client/network.h"
#include "model/modelset.h"
#include "platform/window.h"
#include "render/chunkgrid.h"
#include "render/font.h"
#include "render/meshbuffer.h"
#include "render/render.h"
#include "render/render_fixture.h"
#include "render/texture.h"
#include "sim/camera.h"
#include "sim/player.h"
#include "world/chunk.h"
#include "world/map.h"
#include "world/mapstore.h"

namespace {

// The client record of this file's suites: each test program file builds its own.
App app;

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
constexpr float NOW = 100.0F;

// Flat ground of two colours with a red and a yellow block of towers, meshed
// synchronously into every chunk; fonts and textures from the runtime folder.
struct ShotWorld {
    World world;
    ChunkSystem chunks;
    ShotWorld() {
        {
            std::unique_lock lock(world.lock);
            mapstore_create(world.map, 512, 512, 64, nullptr, 0);
            for(int x = 0; x < 512; x++)
                for(int y = 0; y < 512; y++)
                    mapstore_set(world.map, x, y, 63, ((x / 64 + y / 64) % 2) ? 0x3C8C3C : 0x5A7850);
            for(int x = 240; x < 250; x++)
                for(int y = 200; y < 210; y++)
                    for(int z = 50; z < 63; z++)
                        mapstore_set(world.map, x, y, z, 0x2020C0);
            for(int x = 280; x < 300; x++)
                for(int y = 230; y < 236; y++)
                    for(int z = 56; z < 63; z++)
                        mapstore_set(world.map, x, y, z, 0x20C0E0);
        }
        chunk_setup(chunks);
        chunk_grid_setup();
        meshbuffer_init();
        char cwd[4096];
        if(getcwd(cwd, sizeof(cwd)) && chdir(KORVID_RUNTIME_DIR) == 0) {
            texture_init();
            font_init_from("fonts");
            modelset_load(app.models, "");
            if(chdir(cwd) != 0)
                std::perror("chdir");
        }
        for(Chunk& chunk : chunk_grid) {
            ChunkJob job{chunk.x, chunk.y, {}, false};
            channel_push(chunks.results, chunk_mesh_job(world.map, &world.lock, job, false, false));
        }
    }
};

ShotWorld& shot_world() {
    static ShotWorld w; // built once per test process, after the GL window exists
    return w;
}

void draw_2d_at_fixed_time(App&, mu_Context*, float, float) {
    HudView view = hud_ingame_gather(app);
    view.now = NOW;
    hud_ingame_draw(app, view);
}

std::string reference_path(const char* name) {
    return std::string(KORVID_SOURCE_DIR) + "/tests/client/reference/" + name + ".png";
}

// Top-down RGBA of the window.
std::vector<unsigned char> window_pixels() {
    std::vector<uint8_t> up = render_read_pixels(0, 0, WIDTH, HEIGHT);
    std::vector<unsigned char> down(up.size());
    const size_t row = static_cast<size_t>(WIDTH) * 4;
    for(int y = 0; y < HEIGHT; y++)
        std::copy_n(up.data() + static_cast<size_t>(y) * row, row,
                    down.data() + static_cast<size_t>(HEIGHT - 1 - y) * row);
    for(size_t i = 3; i < down.size(); i += 4)
        down[i] = 255;
    return down;
}

// At most 0.5 % of the pixels may differ by more than 16 in a channel.
void expect_matches_reference(const char* name) {
    const std::vector<unsigned char> shot = window_pixels();
    const std::string path = reference_path(name);
    if(std::getenv("KORVID_UPDATE_REFERENCES")) {
        ASSERT_EQ(lodepng::encode(path, shot, WIDTH, HEIGHT), 0u) << path;
        return;
    }
    std::vector<unsigned char> ref;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng::decode(ref, w, h, path), 0u)
        << "no reference " << path << " (KORVID_UPDATE_REFERENCES=1 writes it)";
    ASSERT_EQ(w, unsigned(WIDTH));
    ASSERT_EQ(h, unsigned(HEIGHT));
    size_t differing = 0;
    for(size_t i = 0; i < ref.size(); i += 4)
        for(int k = 0; k < 3; k++)
            if(std::abs(int(ref[i + k]) - int(shot[i + k])) > 16) {
                differing++;
                break;
            }
    const size_t allowed = size_t(w) * h / 200;
    if(differing > allowed)
        lodepng::encode(std::string(name) + "-actual.png", shot, WIDTH, HEIGHT);
    EXPECT_LE(differing, allowed) << name << ": " << differing << " pixels differ from the reference";
}

void add_player(int id, const char* name, int8_t team, int score, float x, float z, bool alive = true) {
    Player& p = app.players.slot[static_cast<size_t>(id)];
    player_set_name(p, name);
    p.connected = 1;
    p.alive = alive ? 1 : 0;
    p.team = team;
    p.score = score;
    p.pos = Vec3{x, 60.0F, z};
    p.orientation = Vec3{0.0F, 0.0F, 1.0F};
}

class HudShots : public testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_GL();
        config_defaults(settings);
        settings.window_width = WIDTH;
        settings.window_height = HEIGHT;
        settings.chat_shadow = 1;
        glViewport(0, 0, WIDTH, HEIGHT);
        render_init();
        fog_color = FOG_COLOR_DEFAULT;
        shot_world();
        key_state = {};
        screen_.render_world = true;
        screen_.render_2D = draw_2d_at_fixed_time;
        screen_.render_3D = [](App& a) { hud_ingame_render_3d_at(a, NOW); };
        app.screen = &screen_;

        GameState& game = app.game;
        game = GameState{};
        std::snprintf(game.teams[0].name, sizeof(game.teams[0].name), "Blue");
        std::snprintf(game.teams[1].name, sizeof(game.teams[1].name), "Green");
        game.teams[0] = {"Blue", 40, 90, 220};
        game.teams[1] = {"Green", 40, 190, 60};
        game.mode = GAME_MODE_CTF;
        game.ctf.capture_limit = 10;
        game.ctf.scores = {2, 5};
        game.ctf.base[0] = {100.0F, 256.0F, 60.0F};
        game.ctf.base[1] = {412.0F, 256.0F, 60.0F};
        game.ctf.intel[0] = {0, 120.0F, 250.0F, 60.0F};
        game.ctf.intel[1] = {0, 390.0F, 262.0F, 60.0F};
        game.local.ammo = 8;
        game.local.ammo_reserve = 48;
        app.players = Players{};
        app.players.local_player_id = 0;
        add_player(0, "deuce", 0, 7, 256.0F, 240.0F);
        add_player(1, "dean", 0, 12, 230.0F, 250.0F);
        add_player(2, "mira", 1, 4, 300.0F, 260.0F, false);
        add_player(3, "tobi", 1, 9, 320.0F, 240.0F);
        add_player(4, "watcher", -1, 0, 0.0F, 0.0F);
        Player& me = app.players.slot[0];
        me.held_tool = TOOL_GUN;
        me.weapon = 0;
        me.block_color[0] = 111;
        me.block_color[1] = 111;
        me.block_color[2] = 111;
        app.network = Network{};
        app.hud = HudIngame{};
        app.chat = Chat{};
        chat_list_add(app.chat.lines, "dean: follow me to the tower", 0xFFFFFF, NOW - 2.0F);
        chat_list_add(app.chat.lines, "tobi joined the Green team", 0x00FFFF, NOW - 1.0F);
        chat_list_add(app.chat.killfeed, "dean killed mira (Rifle)", 0xDC5A28, NOW - 3.0F);

        Camera& cam = app.camera;
        cam = Camera{};
        cam.mode = CAMERAMODE_FPS;
        cam.pos[0] = 256.0F;
        cam.pos[1] = 3.2F;
        cam.pos[2] = 240.0F;
        cam.rx = 1.65F;
        cam.ry = 3.0F;
    }
    void TearDown() override { app.screen = nullptr; }
    void draw() {
        render_frame(RenderScene{&shot_world().world, &shot_world().chunks, false, &app.camera}, frameview_layers(app));
    }
    ::Screen screen_{};
};

TEST_F(HudShots, TeamMenuAtMapStart) {
    app.camera.mode = CAMERAMODE_OVERVIEW; // the state data puts the camera over the map
    app.camera.pos[1] = 120.0F;
    app.game.team_menu_open = true;
    draw();
    EXPECT_EQ(app.hud.menu, HudMenu::TEAM);
    expect_matches_reference("hud_team_menu");
}

TEST_F(HudShots, FirstPersonWithTheHud) {
    draw();
    expect_matches_reference("hud_first_person");
}

TEST_F(HudShots, Scoreboard) {
    key_state[ACTION_VIEW_SCORE] = 1;
    draw();
    expect_matches_reference("hud_scoreboard");
}

TEST_F(HudShots, FullMap) {
    key_state[ACTION_VIEW_MAP] = 1;
    draw();
    expect_matches_reference("hud_full_map");
}

TEST_F(HudShots, WeaponMenuAndToolBarWhileSwitching) {
    app.players.slot[0].item_switching = 1;
    app.players.slot[0].input_buttons = BUTTON_SECONDARY;
    app.hud.menu = HudMenu::WEAPON;
    app.hud.chosen_team = 0;
    draw();
    EXPECT_EQ(app.players.slot[0].input_buttons & BUTTON_SECONDARY, 0) << "no aiming while switching";
    expect_matches_reference("hud_weapon_menu_tool_bar");
}

} // namespace
