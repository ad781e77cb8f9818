// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots of the in-game screen over a small world, drawn by the real
// frame (render_frame with the world stage and the screen's 2D pass) in a
// real GLFW window, compared with the references kept in
// tests/client/reference: the team menu at map start, first person with the
// HUD, the scoreboard and the full map. KORVID_UPDATE_REFERENCES=1 rewrites
// the references after a deliberate change; a mismatch leaves NAME-actual.png
// beside the test.
#include <unistd.h>

#include <cmath>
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
#include "client/playerview.h"
#include "client/tooluse.h"
#include "client/weapons.h"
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

// The size of the window, the viewport and the references alike. A reference of another size fails
// before its pixels are compared, so a change here means writing all references again.
constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
// The one time used for the 2D pass, the 3D pass and the ages of the chat lines, so that a shot
// does not depend on when the test runs.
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
            // Bare grey rock in the corner A1.
            for(int x = 0; x < 64; x++)
                for(int y = 0; y < 64; y++)
                    mapstore_set(world.map, x, y, 63, 0x8C8C8C);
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

// The tests of a process share this world, so one that edited the map would alter the shots of
// those after it.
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
    // The pixels arrive with the bottom row first, while a PNG starts at the top: row 0 goes to
    // row 599.
    for(int y = 0; y < HEIGHT; y++)
        std::copy_n(up.data() + static_cast<size_t>(y) * row, row,
                    down.data() + static_cast<size_t>(HEIGHT - 1 - y) * row);
    // Makes the picture opaque, so whatever alpha the drawing left in the window does not reach
    // the file.
    for(size_t i = 3; i < down.size(); i += 4)
        down[i] = 255;
    return down;
}

// At most 0.5 % of the pixels may differ by more than 16 in a channel.
void expect_matches_reference(const char* name) {
    const std::vector<unsigned char> shot = window_pixels();
    const std::string path = reference_path(name);
    // The variable counts as soon as it exists, whatever its value; then the shot is written and
    // nothing is compared.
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
                // Leaves the channel loop after the first large difference, so a pixel counts once
                // even when red, green and blue all differ.
                differing++;
                break;
            }
    // 800 * 600 / 200 allows 2400 pixels.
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
    // The frame with the players drawn too: the local player's first-person
    // arms and held tool, every other player's figure.
    void draw_with_players() {
        RenderScene scene{&shot_world().world, &shot_world().chunks, false, &app.camera};
        scene.draw_after_world = [] {
            PlayerViewRecords r{&app.kv6, &app.models, &app.players, &app.game, &shot_world().world, &app.camera, NOW};
            r.show_arms = true;
            playerview_render(r);
        };
        render_frame(scene, frameview_layers(app));
    }
    // Looking straight down from above the cell (x, z) of the game frame.
    void look_down_at(float x, float z) {
        Camera& cam = app.camera;
        cam.pos[0] = x;
        cam.pos[1] = 12.0F;
        cam.pos[2] = z;
        cam.rx = 3.1F;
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
    // Stands for a key held down during the frame; SetUp clears key_state before the next test.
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

// The menus' texts and the controls help clear of each other and of the
// figures and guns, which fill the lower part of the screen.
TEST_F(HudShots, WeaponMenuAtMapStart) {
    app.camera.mode = CAMERAMODE_OVERVIEW;
    app.camera.pos[1] = 120.0F;
    app.hud.menu = HudMenu::WEAPON;
    app.hud.chosen_team = 1;
    draw();
    expect_matches_reference("hud_weapon_menu");
}

// A green player's kill line and chat, on grass and on bare rock.
TEST_F(HudShots, GreenKillLineAndChatOnGrassAndRock) {
    const uint32_t green = 0x3CBE28; // team 1's colour, 0x00BBGGRR
    chat_list_add(app.chat.killfeed, "tobi killed dean (SMG)", green, NOW - 1.0F);
    chat_list_add(app.chat.lines, "tobi: the intel is ours", green, NOW - 0.5F);
    app.players.slot[0].team = 1;
    settings.chat_shadow = 0; // the lines right on the ground, without the box
    const struct {
        const char* name;
        float x, z;
    } grounds[] = {{"hud_chat_on_grass", 256.0F, 300.0F}, {"hud_chat_on_rock", 32.0F, 32.0F}};
    for(const auto& g : grounds) {
        SCOPED_TRACE(g.name);
        look_down_at(g.x, g.z);
        draw();
        expect_matches_reference(g.name);
    }
}

// Both teams' arrows, intel and tents on the green map, seen by a spectator
// (who sees every team), on the full map and on the minimap.
TEST_F(HudShots, BothTeamsMarkersOnTheMapAndTheMinimap) {
    app.players.slot[0].team = -1;
    app.camera.mode = CAMERAMODE_SPECTATOR;
    Player& tobi = app.players.slot[3];
    tobi.pos = Vec3{290.0F, 60.0F, 250.0F};
    app.game.ctf.intel[1] = {0, 270.0F, 222.0F, 60.0F};
    app.game.ctf.base[0] = {230.0F, 210.0F, 60.0F};
    key_state[ACTION_VIEW_MAP] = 1;
    draw();
    expect_matches_reference("hud_map_both_teams");
    key_state[ACTION_VIEW_MAP] = 0;
    draw();
    expect_matches_reference("hud_minimap_both_teams");
}

TEST_F(HudShots, ScopeFillsTheScreenBesideItsPicture) {
    Player& me = app.players.slot[0];
    me.input_buttons = BUTTON_SECONDARY;
    me.last_shot_time = -100.0F;
    draw();
    expect_matches_reference("hud_scope");
    // The strips beside the square picture are black, top to bottom.
    const std::vector<unsigned char> shot = window_pixels();
    for(int y : {0, HEIGHT / 2, HEIGHT - 1})
        for(int x : {0, 50, WIDTH - 51, WIDTH - 1}) {
            const size_t at = (static_cast<size_t>(y) * WIDTH + static_cast<size_t>(x)) * 4;
            EXPECT_EQ(shot[at] + shot[at + 1] + shot[at + 2], 0) << x << "," << y;
        }
}

// Pixels of the screen in a colour at any brightness from 0.4 to 1.2 of it
// (the lit faces of the held block).
int pixels_near(const std::vector<unsigned char>& shot, const uint8_t rgb[3]) {
    const float c[3] = {float(rgb[0]), float(rgb[1]), float(rgb[2])};
    const float cc = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    int n = 0;
    for(size_t i = 0; i + 3 < shot.size(); i += 4) {
        const float p[3] = {float(shot[i]), float(shot[i + 1]), float(shot[i + 2])};
        const float k = (p[0] * c[0] + p[1] * c[1] + p[2] * c[2]) / cc;
        bool close = k > 0.4F && k < 1.2F;
        for(int j = 0; j < 3 && close; j++)
            close = std::fabs(p[j] - k * c[j]) <= 24.0F;
        n += close ? 1 : 0;
    }
    return n;
}

// The held block takes the palette's colour in the very next frame, through
// the palette key as a player presses it, without a tool change.
TEST_F(HudShots, HeldBlockFollowsThePaletteAtOnce) {
    Player& me = app.players.slot[0];
    me.held_tool = TOOL_BLOCK;
    me.block_color[0] = 255;
    me.block_color[1] = 31;
    me.block_color[2] = 31;
    app.network.joined = true; // tool keys act only for a joined player
    app.game.local.blocks = 50;
    screen_.render_localplayer = true;
    // The player stands where the camera is and looks where it looks.
    Camera& cam = app.camera;
    cam.pos[2] = 300.0F;
    me.pos = me.eye = Vec3{cam.pos[0], cam.pos[1], cam.pos[2]};
    app.players.local_view_height = cam.pos[1];
    float f[3];
    camera_direction(cam, f);
    me.orientation = me.orientation_smooth = Vec3{f[0], f[1], f[2]};
    draw_with_players();
    const std::vector<unsigned char> before = window_pixels();
    const uint8_t red[3] = {255, 31, 31};
    EXPECT_GT(pixels_near(before, red), 200) << "the held block is drawn in its colour";

    app.screen = &screen_ingame;
    screen_ingame.input_keyboard(app, ACTION_CUBE_COLOR_DOWN, 0, 0, 0); // released
    tooluse_step(app, NOW);                                             // the fixed step runs the key
    app.screen = &screen_;
    const uint8_t now[3] = {me.block_color[0], me.block_color[1], me.block_color[2]};
    ASSERT_FALSE(now[0] == 255 && now[1] == 31 && now[2] == 31) << "the palette key picked another colour";
    EXPECT_EQ(me.held_tool, TOOL_BLOCK);
    draw_with_players();
    const std::vector<unsigned char> after = window_pixels();
    EXPECT_GT(pixels_near(after, now), 200) << "the held block shows the new colour";
    EXPECT_LT(pixels_near(after, red), pixels_near(before, red) / 4) << "and no longer the old one";
}

// --- contrast of every HUD text and marker on plain backgrounds ---

const HudDrawList* drawn_list = nullptr; // what the contrast test's 2D pass draws

float luminance_of(float r, float g, float b) {
    return font_luminance(r, g, b);
}

float contrast(float la, float lb) {
    return (std::max(la, lb) + 0.05F) / (std::min(la, lb) + 0.05F);
}

// Where an item lies on the screen (top-down pixel rows): x0, y0, x1, y1.
struct Box {
    int x0, y0, x1, y1;
};

Box item_box(const HudItem& item) {
    float x0 = item.x, x1 = item.x + item.w, top = item.y, bottom = item.y - item.h;
    if(item.kind == HudItemKind::TEXT) {
        const float width = hud_text_width(item.text, item.size, item.font);
        x0 = item.align == HudAlign::LEFT ? item.x : item.x - (item.align == HudAlign::CENTRE ? width / 2 : width);
        x1 = x0 + width;
        const float size = item.font == FONT_TERMINAL ? item.size * 1.5F : item.size;
        bottom = item.y - size * 1.1F;
    } else if(item.turned) {
        x0 = item.x - item.w / 2;
        x1 = item.x + item.w / 2;
        top = item.y + item.h / 2;
        bottom = item.y - item.h / 2;
    }
    const auto row = [](float y) { return std::clamp(static_cast<int>(std::lround(HEIGHT - y)), 0, HEIGHT - 1); };
    return {std::clamp(static_cast<int>(x0) - 1, 0, WIDTH - 1), row(top + 1),
            std::clamp(static_cast<int>(x1) + 1, 0, WIDTH - 1), row(bottom - 1)};
}

// The contrast of an item's own colour against its immediate surroundings:
// its ink is every pixel of the box in its colour (down to 0.75 of its
// brightness: the lit parts of a marker picture), its surroundings every
// other pixel next to the ink (within two pixels for a marker, whose own dark
// edge lies inside its rim); the median of their luminances counts.
// 0 when no ink is found.
float item_contrast(const std::vector<unsigned char>& shot, const HudItem& item) {
    const Box b = item_box(item);
    const float c[3] = {item.color.r * 255, item.color.g * 255, item.color.b * 255};
    const float cc = std::max(1.0F, c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    const int w = b.x1 - b.x0 + 1, h = b.y1 - b.y0 + 1;
    std::vector<uint8_t> ink(static_cast<size_t>(w) * h, 0);
    const auto px = [&](int x, int y) { return &shot[(static_cast<size_t>(y) * WIDTH + static_cast<size_t>(x)) * 4]; };
    // Brightness of a pixel along the item's colour, or -1 off its hue.
    const auto along = [&](const unsigned char* p) {
        const float k = (p[0] * c[0] + p[1] * c[1] + p[2] * c[2]) / cc;
        for(int j = 0; j < 3; j++)
            if(std::fabs(p[j] - k * c[j]) > 24.0F)
                return -1.0F;
        return k < 1.25F ? k : -1.0F;
    };
    // A glyph thinner than a pixel never reaches its full colour: the ink is
    // what comes within 0.8 of the brightest pixel of the item's hue.
    float brightest = 0.0F;
    for(int y = b.y0; y <= b.y1; y++)
        for(int x = b.x0; x <= b.x1; x++)
            brightest = std::max(brightest, along(px(x, y)));
    const float least = std::min(0.75F, 0.8F * brightest);
    for(int y = b.y0; y <= b.y1; y++)
        for(int x = b.x0; x <= b.x1; x++)
            ink[static_cast<size_t>(y - b.y0) * w + (x - b.x0)] = along(px(x, y)) >= least && least > 0.3F ? 1 : 0;
    // A text's rim lies right beside its ink; a marker's two pixels out,
    // around the picture's own dark edge.
    const int reach = item.kind == HudItemKind::TEXT ? 1 : 2;
    std::vector<float> around;
    for(int y = b.y0; y <= b.y1; y++)
        for(int x = b.x0; x <= b.x1; x++) {
            if(ink[static_cast<size_t>(y - b.y0) * w + (x - b.x0)])
                continue;
            bool next_to_ink = false;
            for(int dy = -reach; dy <= reach && !next_to_ink; dy++)
                for(int dx = -reach; dx <= reach && !next_to_ink; dx++) {
                    const int nx = x + dx - b.x0, ny = y + dy - b.y0;
                    next_to_ink = nx >= 0 && ny >= 0 && nx < w && ny < h && ink[static_cast<size_t>(ny) * w + nx];
                }
            if(next_to_ink) {
                const unsigned char* p = px(x, y);
                around.push_back(luminance_of(p[0] / 255.0F, p[1] / 255.0F, p[2] / 255.0F));
            }
        }
    if(around.empty())
        return 0.0F;
    std::nth_element(around.begin(), around.begin() + static_cast<long>(around.size() / 2), around.end());
    return contrast(luminance_of(item.color.r, item.color.g, item.color.b), around[around.size() / 2]);
}

// Every text and marker of the in-game screen's passes — the HUD in first
// person with chat and kill feed, the scoreboard, the menus with the controls
// help, the full map, the aim target, exit prompt and notice — drawn alone
// over plain green, grey, sky and orange: each has at least 3:1 against what
// lies right around it.
TEST_F(HudShots, EveryTextAndMarkerStandsOutOnPlainBackgrounds) {
    const uint32_t green = 0x3CBE28;
    chat_list_add(app.chat.killfeed, "tobi killed dean (SMG)", green, NOW - 1.0F);
    chat_list_add(app.chat.lines, "Volume: 5", 0x0000FF, NOW - 0.5F);
    app.game.notice = {};
    std::snprintf(app.game.notice.text, sizeof(app.game.notice.text), "Blue team captured the intel");
    app.game.notice.color = 0x00FFFF;
    app.game.notice.start = NOW - 1.0F;
    app.game.notice.duration = 5.0F;
    app.tools.aim = AimTarget{1, 1, 5.0F};
    struct Scene {
        const char* name;
        void (*set)();
    };
    const Scene scenes[] = {
        {"first person", [] {}},
        {"scoreboard", [] { key_state[ACTION_VIEW_SCORE] = 1; }},
        {"full map",
         [] {
             key_state[ACTION_VIEW_MAP] = 1;
             app.players.slot[0].team = -1; // a spectator sees both teams' arrows
         }},
        {"team menu and controls",
         [] {
             app.camera.mode = CAMERAMODE_OVERVIEW;
             app.hud.menu = HudMenu::TEAM;
         }},
        {"weapon menu and exit prompt",
         [] {
             app.hud.menu = HudMenu::WEAPON;
             app.hud.cursor_released = true;
         }},
    };
    const struct {
        const char* name;
        HudColor color;
    } grounds[] = {{"green", hud_color_rgb(60, 140, 60)},
                   {"grey", hud_color_rgb(128, 128, 128)},
                   {"sky", hud_color_rgb(128, 232, 255)},
                   {"orange", hud_color_rgb(230, 130, 30)}};
    int measured = 0;
    for(const Scene& scene : scenes) {
        key_state = {};
        app.players.slot[0].team = 0;
        app.camera.mode = CAMERAMODE_FPS;
        app.hud.menu = HudMenu::NONE;
        app.hud.cursor_released = false;
        scene.set();
        HudView view = hud_ingame_gather(app);
        view.now = NOW;
        HudIngame hud = app.hud;
        HudDrawList pass;
        hud_ingame_pass(hud, view, pass);
        // Texts and rimmed markers only: no backdrop of the HUD helps them here.
        HudDrawList alone;
        for(const HudItem& item : pass.items)
            if(item.kind == HudItemKind::TEXT || (item.kind == HudItemKind::PICTURE && item.rim))
                alone.items.push_back(item);
        for(const auto& g : grounds) {
            HudDrawList list;
            hud_rect(list, 0.0F, static_cast<float>(HEIGHT), static_cast<float>(WIDTH), static_cast<float>(HEIGHT),
                     g.color);
            list.items.insert(list.items.end(), alone.items.begin(), alone.items.end());
            drawn_list = &list;
            screen_.render_world = false;
            screen_.render_3D = nullptr;
            screen_.render_2D = [](App&, mu_Context*, float, float) { hud_draw_execute(*drawn_list); };
            draw();
            const std::vector<unsigned char> shot = window_pixels();
            for(const HudItem& item : alone.items) {
                if(item.kind == HudItemKind::TEXT && item.text.find_first_not_of(' ') == std::string::npos)
                    continue;
                const float ratio = item_contrast(shot, item);
                EXPECT_GE(ratio, 3.0F) << scene.name << " on " << g.name << ": "
                                       << (item.kind == HudItemKind::TEXT ? item.text : "marker") << " at " << item.x
                                       << "," << item.y;
                measured++;
            }
        }
    }
    EXPECT_GT(measured, 200);
}

} // namespace
