// SPDX-License-Identifier: GPL-3.0-or-later
// The wiring between the client's modules: packet handlers feeding the effects
// (grenades, block debris), spawn and map-start resets of the tool memory and
// the effects, the in-game screen's buttons, wheel and tool keys reaching the
// weapons, the follow-mode buttons, and the HUD's aim target and tracers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "base/config.h"
#include "base/file.h"
#include "base/log.h"
#include "client/app.h"
#include "client/camerainput.h"
#include "client/chat.h"
#include "client/effects.h"
#include "client/frame.h"
#include "client/gamestate.h"
#include "client/handlers.h"
#include "client/hud_ingame.h"
#include "client/hud_ingame_tools.h"
#include "client/keys.h"
#include "client/network.h"
#include "client/players.h"
#include "client/screens.h"
#include "client/tooluse.h"
#include "client/weapons.h"
#include "platform/window.h"
#include "protocol/protocol.h"
#include "sim/camera.h"
#include "world/chunk.h"
#include "world/map.h"

namespace {

// The client record of this file's suites: each test program file builds its own.
App app;

constexpr uint32_t STONE = 0x808080;
constexpr uint8_t LOCAL = 0;
// The gap between 3 and 7 leaves unconnected slots in between, which stepping from one followed
// player to the next has to skip.
constexpr uint8_t MATE = 3;
constexpr uint8_t OTHER = 7;
// These equal GLFW_RELEASE and GLFW_PRESS. The keyboard calls below use them, while the mouse
// calls use WINDOW_PRESS and WINDOW_RELEASE.
constexpr int LIB_RELEASE = 0;
constexpr int LIB_PRESS = 1;

template <class P>
void send(const P& packet) {
    protocol_dispatch(packet_handlers, P::id, protocol_payload(packet), app);
}

// A file that cannot be read gives an empty string, so a search in the log fails as an ordinary
// expectation.
std::string read_log(const std::string& path) {
    auto bytes = file_read_all(path.c_str());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

Player& slot(uint8_t id) {
    return app.players.slot[id];
}

// Raw and smoothed fields get the same values, so position and eye, and both orientations, agree
// from the start.
void put_player(uint8_t id, int8_t team, Vec3 pos) {
    Player& p = slot(id);
    p.connected = 1;
    p.alive = 1;
    p.team = team;
    p.pos = p.eye = pos;
    p.orientation = p.orientation_smooth = Vec3{1, 0, 0};
    player_set_name(p, "P");
}

class Wiring : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        map_init(app.world);
        chunk_setup(app.chunks);
    }
    void SetUp() override {
        log_path = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log";
        ASSERT_TRUE(log_open_file(log_path.c_str()));
        map_load(app.world, nullptr, 0);
        app.network = Network{};
        app.game = GameState{};
        app.camera = Camera{};
        app.hud = HudIngame{};
        app.chat.mode = CHAT_MODE_CLOSED;
        app.tools = ToolUse{};
        effects_clear(app.effects);
        app.players.slot.fill(Player{});
        players_reset(app.players);
        app.players.local_player_id = LOCAL;
        put_player(LOCAL, 0, {100, 10, 100});
        put_player(MATE, 0, {120, 10, 100});
        put_player(OTHER, 0, {140, 10, 100});
    }
    // The local player in first person, joined, holding `tool` with every
    // tool in stock (the fixed step falls back from a tool out of stock).
    void first_person(uint8_t tool) {
        app.network.joined = true;
        app.game.local.ammo = 10;
        app.game.local.ammo_reserve = 50;
        app.game.local.blocks = 50;
        app.game.local.grenades = 3;
        app.camera.mode = CAMERAMODE_FPS;
        slot(LOCAL).held_tool = tool;
        slot(LOCAL).last_use_time = -10.0F;
        slot(LOCAL).item_lower_time = -10.0F;
        slot(LOCAL).item_switching = 0;
    }
    // A key pressed and released, then the fixed step that runs what it queued.
    void key(int action) {
        screen_ingame.input_keyboard(app, action, LIB_PRESS, 0, 0);
        screen_ingame.input_keyboard(app, action, LIB_RELEASE, 0, 0);
        step();
    }
    // The tool use of one fixed step.
    void step() { tooluse_step(app, window_time()); }
    std::string log() const { return read_log(log_path); }
    std::string log_path;
};

// ---- Handlers feeding the effects ----

TEST_F(Wiring, GrenadePacketsBecomeGrenadesInTheGameFrame) {
    send(PacketGrenade{MATE, 2.5F, 10, 20, 30, 1, 2, 3});
    ASSERT_EQ(app.effects.grenades.items.size(), 1u);
    const Grenade& g = app.effects.grenades.items[0];
    EXPECT_FLOAT_EQ(g.fuse, 2.5F);
    EXPECT_FLOAT_EQ(g.position.x, 10);
    EXPECT_FLOAT_EQ(g.position.y, 33) << "height 63 - wire z";
    EXPECT_FLOAT_EQ(g.position.z, 20);
    EXPECT_FLOAT_EQ(g.velocity.x, 1);
    EXPECT_FLOAT_EQ(g.velocity.y, -3);
    EXPECT_FLOAT_EQ(g.velocity.z, 2);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    send(PacketGrenade{MATE, nan, 10, 20, 30, 1, 2, 3});
    send(PacketGrenade{MATE, 1, 10, 20, 30, 1, std::numeric_limits<float>::infinity(), 3});
    EXPECT_EQ(app.effects.grenades.items.size(), 1u) << "non-finite grenades are refused";
    EXPECT_NE(log().find("dropped: a value is not finite"), std::string::npos) << log();
}

TEST_F(Wiring, BlockRemovalsMakeDebrisByTheirAction) {
    World& w = app.world;
    auto column = [&](int x, int z) {
        for(int y = 1; y <= 6; y++)
            map_set_block(w, x, y, z, STONE);
    };
    struct Case {
        const char* what;
        uint8_t action;
        int height;            // of the cell sent
        size_t particles;      // bursts of 8 particles
        std::vector<int> gone; // heights removed from the column
        std::vector<int> kept;
    } cases[] = {
        {"destroy bursts its cell", BLOCK_ACTION_DESTROY, 4, 8, {4}, {3, 5}},
        {"destroy three bursts only the middle", BLOCK_ACTION_DESTROY_THREE, 4, 8, {3, 4, 5}, {2, 6}},
        {"destroy three above height 1 only", BLOCK_ACTION_DESTROY_THREE, 2, 8, {2, 3}, {1}},
        {"grenade removes its cube without particles", BLOCK_ACTION_GRENADE, 4, 0, {3, 4, 5}, {2, 6}},
        {"destroy of empty air bursts nothing", BLOCK_ACTION_DESTROY, 20, 0, {}, {1, 6}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        effects_clear(app.effects);
        column(50, 60);
        block_damage_add(app.effects.damage, Cell{50, c.height, 60}, 40, 0.0F);
        send(PacketBlockAction{MATE, c.action, 50, 60, 63 - c.height});
        EXPECT_EQ(app.effects.particles.items.size(), c.particles);
        for(const auto& p : app.effects.particles.items)
            EXPECT_NEAR(p.position.y, c.height + 0.5F, 0.01F) << "bursts from the sent cell";
        for(int y : c.gone)
            EXPECT_FALSE(map_solid_at(w, 50, y, 60)) << y;
        for(int y : c.kept)
            EXPECT_TRUE(map_solid_at(w, 50, y, 60)) << y;
        EXPECT_EQ(app.effects.damage.entries.count(block_damage_key(Cell{50, c.height, 60})), 0u)
            << "the removed block leaves the damage table";
    }
}

TEST_F(Wiring, MapStartAndDisconnectForgetEveryEffect) {
    auto fill = [] {
        send(PacketGrenade{MATE, 2.5F, 10, 20, 30, 0, 0, 0});
        map_set_block(app.world, 30, 3, 30, STONE);
        send(PacketBlockAction{MATE, BLOCK_ACTION_DESTROY, 30, 30, 60});
        ASSERT_FALSE(app.effects.grenades.items.empty());
        ASSERT_FALSE(app.effects.particles.items.empty());
    };
    fill();
    send(PacketMapStart{100, false, 0, ""});
    EXPECT_TRUE(app.effects.grenades.items.empty());
    EXPECT_TRUE(app.effects.particles.items.empty());
    fill();
    network_disconnect(app); // not connected: nothing to tell the server
    EXPECT_TRUE(app.effects.grenades.items.empty());
    EXPECT_TRUE(app.effects.particles.items.empty());
}

TEST_F(Wiring, LocalSpawnResetsTheToolMemory) {
    app.tools.weapon.reloading = true;
    app.tools.tools.last_tool = TOOL_GRENADE;
    app.tools.aim = AimTarget{MATE, HIT_HEAD, 3.0F};
    app.tools.line.dragging = true;
    send(PacketCreatePlayer{OTHER, 0, 0, 50, 60, 20, "Other"});
    EXPECT_EQ(app.tools.tools.last_tool, TOOL_GRENADE) << "another player's spawn keeps it";
    send(PacketCreatePlayer{LOCAL, 0, 0, 50, 60, 20, "Me"});
    EXPECT_FALSE(app.tools.weapon.reloading);
    EXPECT_EQ(app.tools.tools.last_tool, TOOL_GUN);
    EXPECT_FALSE(app.tools.aim.has_value());
    EXPECT_FALSE(app.tools.line.dragging);
}

// ---- The in-game screen's tool input ----

TEST_F(Wiring, KeyActionsMapToToolActions) {
    // `tool` matters only for SELECT and `palette` only for PALETTE. In the other rows they are
    // fillers, which the loop does not compare.
    struct Case {
        int action;
        HudToolAction what;
        uint8_t tool;
        PaletteKey palette;
    } cases[] = {
        {ACTION_TOOL_SPADE, HudToolAction::SELECT, TOOL_SPADE, PaletteKey::UP},
        {ACTION_TOOL_BLOCK, HudToolAction::SELECT, TOOL_BLOCK, PaletteKey::UP},
        {ACTION_TOOL_GUN, HudToolAction::SELECT, TOOL_GUN, PaletteKey::UP},
        {ACTION_TOOL_GRENADE, HudToolAction::SELECT, TOOL_GRENADE, PaletteKey::UP},
        {ACTION_LAST_TOOL, HudToolAction::LAST_TOOL, 0, PaletteKey::UP},
        {ACTION_RELOAD, HudToolAction::RELOAD, 0, PaletteKey::UP},
        {ACTION_CUBE_COLOR_UP, HudToolAction::PALETTE, 0, PaletteKey::UP},
        {ACTION_CUBE_COLOR_DOWN, HudToolAction::PALETTE, 0, PaletteKey::DOWN},
        {ACTION_CUBE_COLOR_LEFT, HudToolAction::PALETTE, 0, PaletteKey::LEFT},
        {ACTION_CUBE_COLOR_RIGHT, HudToolAction::PALETTE, 0, PaletteKey::RIGHT},
        {ACTION_CUBE_COLOR_SAMPLE, HudToolAction::SAMPLE, 0, PaletteKey::UP},
        {ACTION_JUMP, HudToolAction::NONE, 0, PaletteKey::UP},
        {ACTION_VOLUME_UP, HudToolAction::NONE, 0, PaletteKey::UP},
        {0, HudToolAction::NONE, 0, PaletteKey::UP},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const HudToolKey k = hud_tool_key(c.action);
        EXPECT_EQ(k.what, c.what);
        if(c.what == HudToolAction::SELECT) {
            EXPECT_EQ(k.tool, c.tool);
        }
        if(c.what == HudToolAction::PALETTE) {
            EXPECT_EQ(k.palette, c.palette);
        }
    }
}

TEST_F(Wiring, ToolInputOnlyInFirstPersonWithChatAndMenusClosed) {
    // `keys` and `buttons` are the expected answers of the two gate functions. They differ only
    // when the cursor is released: the exit prompt still lets tool keys through but holds back
    // mouse buttons. Each of the other conditions shuts both.
    struct Case {
        const char* what;
        bool joined;
        int mode;
        int chat;
        HudMenu menu;
        bool released;
        bool keys, buttons;
    } cases[] = {
        {"first person", true, CAMERAMODE_FPS, CHAT_MODE_CLOSED, HudMenu::NONE, false, true, true},
        {"exit prompt: keys only", true, CAMERAMODE_FPS, CHAT_MODE_CLOSED, HudMenu::NONE, true, true, false},
        {"not joined", false, CAMERAMODE_FPS, CHAT_MODE_CLOSED, HudMenu::NONE, false, false, false},
        {"follow camera", true, CAMERAMODE_FOLLOW, CHAT_MODE_CLOSED, HudMenu::NONE, false, false, false},
        {"chat open", true, CAMERAMODE_FPS, CHAT_MODE_GLOBAL, HudMenu::NONE, false, false, false},
        {"team menu", true, CAMERAMODE_FPS, CHAT_MODE_CLOSED, HudMenu::TEAM, false, false, false},
        {"weapon menu", true, CAMERAMODE_FPS, CHAT_MODE_CLOSED, HudMenu::WEAPON, false, false, false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HudIngame hud;
        hud.menu = c.menu;
        hud.cursor_released = c.released;
        Chat chat;
        chat.mode = c.chat;
        Camera cam;
        cam.mode = c.mode;
        // The gate points at this round's local objects, so every case starts from fresh defaults
        // and leaves the shared client state alone.
        const HudToolGate gate{&hud, &chat, &cam, c.joined};
        EXPECT_EQ(hud_tool_keys_live(gate), c.keys);
        EXPECT_EQ(hud_tool_buttons_live(gate), c.buttons);
    }
}

TEST_F(Wiring, ToolKeysActOnReleaseThroughTheScreen) {
    first_person(TOOL_GUN);
    screen_ingame.input_keyboard(app, ACTION_TOOL_SPADE, LIB_PRESS, 0, 0);
    step();
    EXPECT_EQ(slot(LOCAL).held_tool, TOOL_GUN) << "a press does nothing";
    screen_ingame.input_keyboard(app, ACTION_TOOL_SPADE, LIB_RELEASE, 0, 0);
    EXPECT_EQ(slot(LOCAL).held_tool, TOOL_GUN) << "the release waits for the fixed step";
    step();
    EXPECT_EQ(slot(LOCAL).held_tool, TOOL_SPADE);
    key(ACTION_LAST_TOOL);
    EXPECT_EQ(slot(LOCAL).held_tool, TOOL_GUN);

    // Palette: from the spawn grey (row 3, column 0) one column on.
    first_person(TOOL_BLOCK);
    const Rgb grey{111, 111, 111};
    const Rgb next = palette_step(grey, PaletteKey::DOWN);
    std::memset(slot(LOCAL).block_color, 111, 3);
    key(ACTION_CUBE_COLOR_DOWN);
    ASSERT_NE(next, grey);
    for(size_t i = 0; i < 3; i++)
        EXPECT_EQ(slot(LOCAL).block_color[i], next[i]) << i;

    // Reload of a partly empty clip with a reserve.
    first_person(TOOL_GUN);
    app.game.local.ammo = 3;
    app.game.local.ammo_reserve = 20;
    key(ACTION_RELOAD);
    EXPECT_TRUE(app.game.local.reloading);

    // A key while the chat is open types; it never switches the tool.
    first_person(TOOL_GUN);
    app.chat.mode = CHAT_MODE_GLOBAL;
    key(ACTION_TOOL_SPADE);
    EXPECT_EQ(slot(LOCAL).held_tool, TOOL_GUN);
    app.chat.mode = CHAT_MODE_CLOSED;
    // The key that closes a menu by choosing from it does not also switch the tool.
    app.hud.menu = HudMenu::WEAPON;
    key(ACTION_TOOL_SPADE);
    EXPECT_EQ(slot(LOCAL).held_tool, TOOL_GUN);
}

TEST_F(Wiring, ButtonsAndWheelReachTheWeapons) {
    first_person(TOOL_GUN);
    app.game.local.ammo = 0;
    app.game.local.ammo_reserve = 0;
    screen_ingame.input_mouseclick(app, 0, 0, BUTTON_LEFT, WINDOW_PRESS, 0);
    step();
    EXPECT_STREQ(app.game.notice.text, WEAPON_RELOAD_NOTICE) << "an empty clip clicks";
    screen_ingame.input_mouseclick(app, 0, 0, BUTTON_LEFT, WINDOW_RELEASE, 0);
    step();

    first_person(TOOL_GUN);
    settings.hold_down_sights = 0;
    screen_ingame.input_mouseclick(app, 0, 0, BUTTON_RIGHT, WINDOW_PRESS, 0);
    step();
    EXPECT_TRUE(slot(LOCAL).input_buttons & BUTTON_SECONDARY) << "a click toggles the sights";
    screen_ingame.input_mouseclick(app, 0, 0, BUTTON_RIGHT, WINDOW_RELEASE, 0);
    step();

    app.hud.cursor_released = true; // the exit prompt: clicks do not fire
    slot(LOCAL).input_buttons = 0;
    screen_ingame.input_mouseclick(app, 0, 0, BUTTON_RIGHT, WINDOW_PRESS, 0);
    step();
    EXPECT_FALSE(slot(LOCAL).input_buttons & BUTTON_SECONDARY);
    app.hud.cursor_released = false;

    struct Case {
        uint8_t held;
        double offset;
        uint8_t blocks;
        uint8_t expect;
    } wheel[] = {
        {TOOL_GUN, 1.0, 50, TOOL_BLOCK},      {TOOL_GUN, 1.0, 0, TOOL_SPADE},   {TOOL_BLOCK, 1.0, 50, TOOL_SPADE},
        {TOOL_GRENADE, -1.0, 50, TOOL_SPADE}, {TOOL_GUN, 0.25, 50, TOOL_BLOCK}, // a fraction of a notch still turns
        {TOOL_GUN, 0.0, 50, TOOL_GUN},
    };
    for(const Case& c : wheel) {
        SCOPED_TRACE(testing::Message() << int(c.held) << " by " << c.offset);
        first_person(c.held);
        app.game.local.blocks = c.blocks;
        screen_ingame.input_mousescroll(app, c.offset);
        step();
        EXPECT_EQ(slot(LOCAL).held_tool, c.expect);
    }
    app.camera.mode = CAMERAMODE_FOLLOW;
    slot(LOCAL).held_tool = TOOL_GUN;
    screen_ingame.input_mousescroll(app, 1.0);
    step();
    EXPECT_EQ(slot(LOCAL).held_tool, TOOL_GUN) << "the wheel is first person's";
}

TEST_F(Wiring, FollowButtonsStepBetweenFollowedPlayers) {
    // Local player, team 0; mates 3 and 7 are followable.
    struct Case {
        const char* what;
        int mode;
        int from;
        int button;
        int expect;
        bool follow; // cam.follow afterwards
    } cases[] = {
        {"follow: right steps forwards", CAMERAMODE_FOLLOW, MATE, BUTTON_RIGHT, OTHER, false},
        {"follow: left steps backwards", CAMERAMODE_FOLLOW, OTHER, BUTTON_LEFT, MATE, false},
        {"spectator: right also rides along", CAMERAMODE_SPECTATOR, MATE, BUTTON_RIGHT, OTHER, true},
        {"spectator: middle does nothing", CAMERAMODE_SPECTATOR, MATE, BUTTON_MIDDLE, MATE, false},
        {"overview: nothing", CAMERAMODE_OVERVIEW, MATE, BUTTON_RIGHT, MATE, false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Camera cam;
        cam.mode = c.mode;
        cam.follow_id = c.from;
        cam.follow = false;
        cam.follow_distance = 5.0F;
        const bool changed = hud_follow_button(cam, app.players, c.button);
        EXPECT_EQ(cam.follow_id, c.expect);
        EXPECT_EQ(changed, c.expect != c.from);
        EXPECT_EQ(cam.follow, c.follow);
    }

    // Middle in follow mode: the nearest alive mate other than the current one.
    Camera cam;
    cam.mode = CAMERAMODE_FOLLOW;
    cam.follow_id = OTHER;
    cam.pos[0] = 121, cam.pos[1] = 11, cam.pos[2] = 100;
    EXPECT_TRUE(hud_follow_button(cam, app.players, BUTTON_MIDDLE));
    EXPECT_NE(cam.follow_id, OTHER);

    // Through the screen: a press in follow mode steps, a release does not.
    app.network.joined = true;
    app.camera.mode = CAMERAMODE_FOLLOW;
    app.camera.follow_id = MATE;
    screen_ingame.input_mouseclick(app, 0, 0, BUTTON_RIGHT, WINDOW_PRESS, 0);
    EXPECT_EQ(app.camera.follow_id, OTHER);
    screen_ingame.input_mouseclick(app, 0, 0, BUTTON_RIGHT, WINDOW_RELEASE, 0);
    EXPECT_EQ(app.camera.follow_id, OTHER);
}

TEST_F(Wiring, QuickClicksFireOneShotEachAt30And144FramesPerSecond) {
    for(double rate : {30.0, 144.0}) {
        SCOPED_TRACE(rate);
        first_person(TOOL_GUN);
        key_state = {};
        slot(LOCAL).weapon = WEAPON_RIFLE;
        app.tools = ToolUse{};
        // Three clicks, each pressed and released within 3 ms, between two frames.
        const double clicks[] = {0.5, 1.5, 2.5};
        size_t next = 0;
        FrameClock clock;
        const int frames = static_cast<int>(3.0 * rate);
        for(int i = 1; i <= frames; i++) {
            const double now = i / rate;
            frame_advance(
                clock, now - clock.frame_start, [&] { frame_fixed_step(app, static_cast<float>(clock.step_time)); },
                [&](double step) { frame_sub_step(app, step, static_cast<float>(now)); });
            clock.frame_start = now;
            if(next < std::size(clicks) && clicks[next] <= now) {
                screen_ingame.input_mouseclick(app, 0, 0, BUTTON_LEFT, WINDOW_PRESS, 0);
                screen_ingame.input_mouseclick(app, 0, 0, BUTTON_LEFT, WINDOW_RELEASE, 0);
                next++;
            }
        }
        EXPECT_EQ(app.game.local.ammo, 7) << "one shot per click";
        EXPECT_FALSE(slot(LOCAL).input_buttons & BUTTON_PRIMARY) << "the button is not left held";
    }
}

// ---- The HUD's view of the weapons and effects ----

TEST_F(Wiring, HudGathersTheAimTargetAndTracers) {
    HudView empty = hud_ingame_gather(app);
    EXPECT_FALSE(empty.aim.has_value());
    EXPECT_TRUE(empty.tracers.empty());

    app.tools.aim = AimTarget{MATE, HIT_LEGS, 7.0F};
    Tracer t;
    t.position = {5, 6, 7};
    app.effects.tracers.items.push_back(t);
    const HudView view = hud_ingame_gather(app);
    ASSERT_TRUE(view.aim.has_value());
    EXPECT_EQ(view.aim->player_id, MATE);
    EXPECT_EQ(view.aim->part, HudAimPart::LEGS);
    ASSERT_EQ(view.tracers.size(), 1u);
    EXPECT_FLOAT_EQ(view.tracers[0].position.y, 6);
}

TEST_F(Wiring, VolumeKeysChangeTheSettingWithinItsRange) {
    // The range is 0 to 10, and a step beyond either end leaves the value where it is.
    struct Case {
        int before, action, after;
    } cases[] = {
        {5, ACTION_VOLUME_UP, 6}, {5, ACTION_VOLUME_DOWN, 4}, {10, ACTION_VOLUME_UP, 10}, {0, ACTION_VOLUME_DOWN, 0}};
    for(const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " " << c.action);
        settings.volume = c.before;
        // This sends a press and a release, yet 5 becomes 6 and not 7, so only one of the two
        // halves may act.
        key(c.action);
        EXPECT_EQ(settings.volume, c.after);
    }
    // SetUp does not reset settings, so the volume is put back by hand for later tests.
    settings.volume = 5;
}

TEST_F(Wiring, OutOfStockToolFallsBackBeforeTheLocalPlayerMoves) {
    struct Case {
        uint8_t held;
        uint8_t grenades, blocks, ammo, reserve;
        uint8_t expect;
    } cases[] = {
        {TOOL_GRENADE, 0, 50, 10, 50, TOOL_GUN},
        {TOOL_GUN, 3, 50, 0, 0, TOOL_BLOCK},
        {TOOL_BLOCK, 3, 0, 10, 50, TOOL_SPADE},
        {TOOL_GRENADE, 2, 50, 10, 50, TOOL_GRENADE},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(int(c.held));
        first_person(c.held);
        app.game.local.grenades = c.grenades;
        app.game.local.blocks = c.blocks;
        app.game.local.ammo = c.ammo;
        app.game.local.ammo_reserve = c.reserve;
        camera_update(app, window_time(), 1.0F / 60.0F);
        EXPECT_EQ(slot(LOCAL).held_tool, c.expect);
    }
}

} // namespace
