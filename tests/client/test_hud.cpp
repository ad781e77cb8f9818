// SPDX-License-Identifier: GPL-3.0-or-later
// The in-game screen as a draw list and its keys, on records built here: what
// each state of the game shows (download, hidden HUD, overview, menus,
// scoreboard, countdown with its beeps, counters of a followed player, chat
// lines and box), and what the keys send and change (menus and joins, exit
// prompt, chat opening, volume, offline keys).
#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/config.h"
#include "client/chat.h"
#include "client/gamestate.h"
#include "client/hud_ingame.h"
#include "client/network.h"
#include "protocol/protocol.h"
#include "sim/camera.h"
#include "sim/player.h"
#include "sim/tracer.h"

namespace {

// The action values hud_ingame_key receives, equal to GLFW's own for a key going up and down.
constexpr int RELEASE = 0;
constexpr int PRESS = 1;

// Measures text without a font: each character is half the size wide, so "abc" at size 16 is 24.
// Positions that depend on text width then follow from the length alone.
float fixed_width(std::string_view text, float size, int) {
    return static_cast<float>(text.size()) * size * 0.5F;
}

// Owns the records a HudView and a HudKeyWorld point to. Tests change these members between calls,
// and the next pass or key sees the change without a new view. Googletest builds a new fixture for
// each test, so no menu, chat line or score carries over from one test to another.
class Hud : public testing::Test {
  protected:
    GameState game;
    Players players;
    Network network;
    Camera camera;
    Chat chat;
    HudIngame hud;
    HudDrawList list;

    void SetUp() override {
        std::snprintf(game.teams[0].name, sizeof(game.teams[0].name), "Blue");
        std::snprintf(game.teams[1].name, sizeof(game.teams[1].name), "Green");
        game.teams[0].blue = 255;
        game.teams[1].green = 255;
        // A non-zero id, so that the leading 3 in the expected payloads can be told from a field
        // left at zero.
        players.local_player_id = 3;
        Player& me = local();
        player_set_name(me, "me");
        me.connected = 1;
        me.alive = 1;
        me.team = 0;
        camera.mode = CAMERAMODE_FPS;
    }
    Player& local() { return players.slot[3]; }

    // The time is an argument and no clock is read, so a test picks the age of a chat line, a
    // death or a notice by choosing now. The other fields of the view keep their defaults until a
    // test sets them.
    HudView view(float now = 100.0F) const {
        HudView v;
        v.game = &game;
        v.players = &players;
        v.network = &network;
        v.camera = &camera;
        v.chat = &chat;
        v.now = now;
        v.measure = fixed_width;
        return v;
    }
    // Each pass rebuilds the list, so an item from an earlier pass cannot satisfy a later check;
    // pointers found in the list must be looked up again after the next pass.
    HudPassEffects pass(const HudView& v) { return hud_ingame_pass(hud, v, list); }
    bool shows(std::string_view text) const { return hud_find_text(list, text) != nullptr; }
    bool shows_picture(HudPicture picture) const {
        return std::any_of(list.items.begin(), list.items.end(),
                           [&](const HudItem& i) { return i.kind == HudItemKind::PICTURE && i.picture == picture; });
    }

    // A player who is connected but has not joined: joined keeps its default, which the menu tests
    // rely on for the first join. The name ends up in the join packet.
    HudKeyWorld keys_world() {
        HudKeyWorld w;
        w.hud = &hud;
        w.chat = &chat;
        w.game = &game;
        w.players = &players;
        w.camera = &camera;
        w.connected = true;
        w.name = "deuce";
        w.now = 50.0F;
        return w;
    }
    // Menu, chat and prompt keys act when the key goes up, so most tests need just this half of a
    // key stroke.
    HudKeyEffects release(HudKeyWorld& w, int action) { return hud_ingame_key(w, action, RELEASE, 0, 0); }
};

TEST_F(Hud, DownloadScreenShowsProgressAndNothingElse) {
    HudView v = view();
    // The fields are the loading flag, the bytes received and the bytes announced.
    v.download = {true, 10 * 1024, 40 * 1024};
    pass(v);
    EXPECT_TRUE(shows("Loading Map 10KB/40KB"));
    EXPECT_TRUE(shows_picture(HudPicture::SPLASH));
    EXPECT_FALSE(shows_picture(HudPicture::CROSSHAIR));
    std::vector<float> bars;
    for(const HudItem& i : list.items)
        if(i.kind == HudItemKind::RECT)
            bars.push_back(i.w);
    // The frame of the bar is drawn first and its filled part second; 10 of 40 KB gives a quarter
    // of the width.
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_FLOAT_EQ(bars[1], bars[0] * 0.25F) << "the yellow part is the received fraction";

    // 5000 / 1024 is 4.88, and the text drops the fraction.
    v.download = {true, 5000, 0};
    pass(v);
    ASSERT_TRUE(shows("Loading Map 4KB/0KB")) << "an unknown total draws, no division by zero";
}

TEST_F(Hud, HiddenHudLeavesOnlyTheNetworkGraphAndDownload) {
    HudView v = view();
    v.hide_hud = true;
    v.network_stats = true;
    network.stats[0] = {1200, 3400, 80};
    // One second old at the view's time of 100, so it is missing below because the HUD is hidden
    // and not because of its age.
    chat_list_add(chat.lines, "hello", 0xFFFFFF, 99.0F);
    pass(v);
    EXPECT_TRUE(shows("out: 1200 b/s"));
    EXPECT_TRUE(shows("in: 3400 b/s"));
    EXPECT_TRUE(shows("ping: 80"));
    for(const HudItem& i : list.items)
        EXPECT_NE(i.kind, HudItemKind::PICTURE) << "no crosshair, map or counters";
    EXPECT_FALSE(shows("hello"));

    // With the graph off as well and no download running, the pass must leave no item at all.
    v.network_stats = false;
    pass(v);
    EXPECT_TRUE(list.items.empty());
}

TEST_F(Hud, OverviewShowsScoreboardAndHelpWithoutChatOrMap) {
    camera.mode = CAMERAMODE_OVERVIEW;
    chat_list_add(chat.lines, "hello", 0xFFFFFF, 99.0F);
    pass(view());
    EXPECT_TRUE(shows("CONTROLS"));
    EXPECT_TRUE(shows("Change Weapon"));
    EXPECT_TRUE(shows("Arrow Keys"));
    EXPECT_TRUE(shows("0-0")) << "team scores";
    EXPECT_TRUE(shows("me"));
    EXPECT_FALSE(shows("hello"));
    EXPECT_FALSE(shows_picture(HudPicture::MINIMAP));
}

// The three players of team 0 have scores 9, 5 and 1 but ids 2, 3 and 1, so an order by id would
// fail. The team picks the column: x 200 for team 0, 600 for team 1, and 400 between them for the
// spectator with team -1.
TEST_F(Hud, ScoreboardColumnsSortedByScoreWithColours) {
    struct Row {
        int id;
        const char* name;
        int8_t team;
        int score;
        bool alive;
    };
    const std::vector<Row> rows = {
        {1, "low", 0, 1, true}, {2, "high", 0, 9, false}, {4, "watcher", -1, 0, true}, {5, "other", 1, 4, true}};
    for(const Row& r : rows) {
        Player& p = players.slot[static_cast<size_t>(r.id)];
        player_set_name(p, r.name);
        p.connected = 1;
        p.team = r.team;
        p.score = r.score;
        p.alive = r.alive;
    }
    // Places the local player between "high" with 9 and "low" with 1.
    local().score = 5;
    game.ctf.capture_limit = 10;
    game.ctf.scores = {3, 7};
    HudView v = view();
    v.view_score = true;
    pass(v);
    EXPECT_TRUE(shows("3-10"));
    EXPECT_TRUE(shows("7-10"));
    const HudItem* high = hud_find_text(list, "high");
    const HudItem* me = hud_find_text(list, "me");
    const HudItem* low = hud_find_text(list, "low");
    ASSERT_TRUE(high && me && low);
    // y grows upwards, so the better score has the larger y: "high" at 427, "me" one row of 18
    // below it at 409.
    EXPECT_GT(high->y, me->y);
    EXPECT_GT(me->y, low->y);
    EXPECT_FLOAT_EQ(high->y - me->y, 18.0F);
    EXPECT_FLOAT_EQ(high->y, 427.0F);
    EXPECT_FLOAT_EQ(high->x, 200.0F);
    EXPECT_FLOAT_EQ(hud_find_text(list, "watcher")->x, 400.0F);
    EXPECT_FLOAT_EQ(hud_find_text(list, "other")->x, 600.0F);
    EXPECT_FLOAT_EQ(high->color.r, 0.6F) << "dead players are grey";
    EXPECT_FLOAT_EQ(me->color.b, 0.0F) << "the local player is yellow";
    EXPECT_TRUE(shows("#2"));
    EXPECT_TRUE(shows("9"));
    EXPECT_FALSE(shows("PING: 0ms")) << "not connected";
}

TEST_F(Hud, RespawnCountdownShowsEachSecondAndBeepsAtThreeTwoOne) {
    local().alive = 0;
    game.death_time = 10.0F;
    game.respawn_time = 5;
    std::vector<int> shown;
    std::vector<int> beeps;
    // 0.125 is exact in binary, so now lands on the whole seconds without drift and each second
    // gets eight passes.
    for(float now = 10.0F; now < 15.0F; now += 0.125F) {
        const HudPassEffects fx = pass(view(now));
        // Every beep is recorded, repeats included, so the expected {3, 2, 1} also proves that
        // each number beeps in one pass and not in all eight of its second.
        if(fx.beep)
            beeps.push_back(fx.beep);
        const HudItem* coin = hud_find_prefix(list, "INSERT COIN:");
        ASSERT_TRUE(coin) << now;
        // Skips the 12 characters of "INSERT COIN:"; stoi passes over a space before the number.
        const int value = std::stoi(coin->text.substr(12));
        // Records a number when it changes, which turns the eight equal values of a second into
        // one entry.
        if(shown.empty() || shown.back() != value)
            shown.push_back(value);
    }
    // The value is truncated: the last second before the respawn shows 0.
    EXPECT_EQ(shown, (std::vector<int>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(beeps, (std::vector<int>{3, 2, 1}));
    // One second past the respawn time the player is still dead here, yet the countdown is gone:
    // the time ends it, not the return to life.
    pass(view(16.0F));
    EXPECT_FALSE(hud_find_prefix(list, "INSERT COIN:"));
}

// The local player's numbers come from game.local, those of a followed player from its slot. Slot
// 9 is given ammo but no blocks, grenades or health, so 50, 3 and 100 are what the screen shows
// for a followed player without being told.
TEST_F(Hud, CountersOfLocalAndFollowedPlayers) {
    struct Case {
        bool follow;
        uint8_t tool;
        const char* text;
    };
    const std::vector<Case> cases = {
        {false, TOOL_BLOCK, "12"}, {false, TOOL_GRENADE, "2"}, {false, TOOL_GUN, "0-20"},
        {true, TOOL_BLOCK, "50"},  {true, TOOL_GRENADE, "3"},  {true, TOOL_GUN, "6-7"},
    };
    game.local.blocks = 12;
    game.local.grenades = 2;
    game.local.ammo = 0;
    game.local.ammo_reserve = 20;
    game.local.health = 25;
    Player& other = players.slot[9];
    other.connected = 1;
    other.alive = 1;
    other.team = 1;
    other.ammo = 6;
    other.ammo_reserve = 7;
    for(const Case& c : cases) {
        camera.mode = c.follow ? CAMERAMODE_FOLLOW : CAMERAMODE_FPS;
        // Set in every case, though it counts just in follow mode; the first three cases show that
        // first person ignores it.
        camera.follow_id = 9;
        (c.follow ? other : local()).held_tool = c.tool;
        pass(view());
        const HudItem* item = hud_find_text(list, c.text);
        ASSERT_TRUE(item) << c.text;
        // Red means a green part of 0. Of the six cases the local gun alone has an empty clip, and
        // its reserve of 20 does not prevent the red.
        EXPECT_EQ(item->color.g, c.tool == TOOL_GUN && !c.follow ? 0.0F : 1.0F) << "an empty clip is red";
        EXPECT_TRUE(shows(c.follow ? "100" : "25")) << "health";
        EXPECT_EQ(shows_picture(HudPicture::PALETTE), c.tool == TOOL_BLOCK);
    }
}

// Line i is added at 80 + 2i. At 100 the line m5, added at 90, is exactly 10 s old and already
// gone, while m6 (92) and m7 (94) remain. The kill feed follows the same time, with its entry 5 s
// old.
TEST_F(Hud, ChatLinesAgeOutUnlessTheInputIsOpen) {
    for(int i = 0; i < 8; i++)
        chat_list_add(chat.lines, "m" + std::to_string(i), 0xFFFFFF, 80.0F + static_cast<float>(i) * 2.0F);
    chat_list_add(chat.killfeed, "kill", 0x0000FF, 95.0F);
    pass(view(100.0F)); // lines added after 90 are younger than 10 s
    EXPECT_TRUE(shows("m7"));
    EXPECT_TRUE(shows("m6"));
    EXPECT_FALSE(shows("m5"));
    EXPECT_TRUE(shows("kill"));
    chat.mode = CHAT_MODE_TEAM;
    // With the input open the count decides instead of the age: the newest six of eight lines are
    // m2 to m7, although m2 is 16 s old.
    chat_open(chat, CHAT_MODE_TEAM, "abc");
    pass(view(100.0F));
    EXPECT_TRUE(shows("Team:"));
    // The underscore is the cursor drawn after the typed text.
    EXPECT_TRUE(shows("abc_"));
    EXPECT_TRUE(shows("m2")) << "six lines while open";
    EXPECT_FALSE(shows("m1"));
}

TEST_F(Hud, ChatShadowBoxFollowsShownLines) {
    HudView v = view(100.0F);
    v.chat_shadow = true;
    // Finds the box as the rectangle with an alpha of exactly 0.5. The pointer leads into
    // list.items, so box() is called anew after each pass instead of being kept.
    auto box = [&]() -> const HudItem* {
        for(const HudItem& i : list.items)
            if(i.kind == HudItemKind::RECT && i.color.a == 0.5F)
                return &i;
        return nullptr;
    };
    pass(v);
    EXPECT_FALSE(box()) << "no shown line, no box";
    chat_list_add(chat.lines, "one", 0xFFFFFF, 99.0F);
    chat_list_add(chat.lines, "", 0xFFFFFF, 99.0F);
    pass(v);
    ASSERT_TRUE(box());
    EXPECT_FLOAT_EQ(box()->h, 6.0F + 10.0F * 2.0F) << "the last non-empty shown line is line 2";
    EXPECT_FLOAT_EQ(box()->y, 0.15F * 600.0F + 6.0F);
    chat_open(chat, CHAT_MODE_GLOBAL, "");
    pass(v);
    // Opening the chat with empty input sizes the box for four rows, 46 high, although one line
    // has text, and lifts it by 20 to make room for the input.
    EXPECT_FLOAT_EQ(box()->h, 6.0F + 10.0F * 4.0F);
    EXPECT_FLOAT_EQ(box()->w, 400.0F + 16.0F);
    EXPECT_FLOAT_EQ(box()->y, 0.15F * 600.0F + 26.0F);
}

TEST_F(Hud, SightScopeWhileAimingElseCrosshair) {
    local().held_tool = TOOL_GUN;
    pass(view());
    EXPECT_TRUE(shows_picture(HudPicture::CROSSHAIR));
    // The held secondary button turns the crosshair into a scope, and the weapon number picks
    // which one; 1 gives the SMG picture.
    local().input_buttons = BUTTON_SECONDARY;
    local().weapon = 1;
    pass(view());
    EXPECT_TRUE(shows_picture(HudPicture::SCOPE_SMG));
    EXPECT_FALSE(shows_picture(HudPicture::CROSSHAIR));
}

// The map is cut into 8 by 8 cells of 64 blocks, lettered along x and numbered from 1 along z. 100
// / 64 is 1.56, the second letter B, and 300 / 64 is 4.69, the fifth number.
TEST_F(Hud, MapFullOrMiniWithGridName) {
    camera.pos[0] = 100.0F;
    camera.pos[2] = 300.0F;
    pass(view());
    EXPECT_TRUE(shows("B5")) << "minimap cell name";
    HudView v = view();
    v.view_map = true;
    pass(v);
    // The full map labels its edges with the letters and numbers and drops the single cell name of
    // the minimap.
    EXPECT_TRUE(shows("A"));
    EXPECT_TRUE(shows("H"));
    EXPECT_TRUE(shows("8"));
    EXPECT_FALSE(shows("B5"));
    EXPECT_FALSE(shows_picture(HudPicture::TRACER));
    std::array<Tracer, 2> tracers{};
    tracers[0].position = Vec3{10.0F, 30.0F, 20.0F};
    tracers[1].position = Vec3{std::numeric_limits<float>::quiet_NaN(), 0.0F, 0.0F};
    v.tracers = tracers;
    pass(v);
    const auto drawn = std::count_if(list.items.begin(), list.items.end(),
                                     [](const HudItem& i) { return i.picture == HudPicture::TRACER; });
    EXPECT_EQ(drawn, 1) << "a tracer at a non-finite point is not drawn";
}

TEST_F(Hud, ExitPromptNoticeAimAndFps) {
    hud.cursor_released = true;
    notice_set(game.notice, "Blue Team Wins!", TEXT_RED, 5.0F);
    // Moves the start to one second before the view's time, well inside the 5 s given above.
    game.notice.start = 125.0F - 1.0F;
    Player& friendly = players.slot[8];
    player_set_name(friendly, "pal");
    friendly.connected = 1;
    friendly.team = 0;
    // 125 s since zero reads as 2m5s in the exit prompt.
    HudView v = view(125.0F);
    v.aim = HudAimTarget{8, HudAimPart::HEAD};
    v.show_fps = true;
    v.fps = 60;
    pass(v);
    EXPECT_TRUE(shows("EXIT GAME? Y/N"));
    EXPECT_TRUE(shows("Playing for 2m5s"));
    EXPECT_TRUE(shows("Blue Team Wins!"));
    EXPECT_TRUE(shows("pal's head"));
    EXPECT_TRUE(shows("60"));
    EXPECT_TRUE(shows("0ms"));
    // Nothing but the team changes, so the missing name is due to the player now being an enemy.
    friendly.team = 1;
    pass(v);
    EXPECT_FALSE(shows("pal's head")) << "enemies are not named";
}

TEST_F(Hud, TeamMenuFlagOpensMenuAndKeysJoin) {
    game.team_menu_open = true;
    // Opens the team menu and clears the flag in one go, so the request is handled once and does
    // not reopen the menu later.
    hud_ingame_take_menu_flag(hud, game);
    EXPECT_FALSE(game.team_menu_open);
    pass(view());
    EXPECT_TRUE(shows("Press 1 to join Blue"));
    EXPECT_TRUE(shows("Press 2 to join Green"));
    EXPECT_TRUE(shows("Press 3 to spectate"));

    local().block_color[0] = 10;
    local().block_color[1] = 20;
    local().block_color[2] = 30;
    HudKeyWorld w = keys_world();
    EXPECT_TRUE(hud_ingame_key(w, ACTION_SELECT_2, PRESS, 0, 0).sends.empty());
    EXPECT_EQ(hud.menu, HudMenu::TEAM) << "presses do nothing";
    // Tests that the key carries an answer about the cursor at all; the answer itself is false, as
    // the exit prompt test compares it.
    EXPECT_TRUE(release(w, ACTION_QUIT_GAME).capture_cursor) << "escape still reaches the exit prompt";
    // Takes the prompt down by hand, so that the next keys act on the menu alone.
    hud.cursor_released = false;
    // Before the first join a team choice is just remembered and leads on to the weapon menu.
    // Nothing can be sent yet, because the join packet holds team and weapon together.
    EXPECT_TRUE(release(w, ACTION_SELECT_2).sends.empty());
    EXPECT_EQ(hud.menu, HudMenu::WEAPON);
    pass(view());
    EXPECT_TRUE(shows("Press 3 to select"));
    const HudKeyEffects fx = release(w, ACTION_SELECT_3);
    ASSERT_EQ(fx.sends.size(), 1u);
    // Keys count from 1 and the packet from 0: key 2 became team 1 and key 3 weapon 2, after the
    // player id 3. The block colour 10, 20, 30 is written in reverse order, and the name ends with
    // a zero byte.
    EXPECT_EQ(fx.sends[0].id, PacketExistingPlayer::id);
    EXPECT_EQ(fx.sends[0].payload,
              (std::vector<uint8_t>{3, 1, 2, 2, 0, 0, 0, 0, 30, 20, 10, 'd', 'e', 'u', 'c', 'e', 0}));
    EXPECT_EQ(hud.menu, HudMenu::NONE);
}

TEST_F(Hud, MenuKeysOnceJoinedAndSpectatorJoin) {
    struct Case {
        HudMenu menu;
        bool joined;
        int action;
        uint8_t id;
        std::vector<uint8_t> payload;
    };
    // A joined player changes team or weapon with a two-byte packet: the id and the choice.
    // Spectating is team -1, sent as 0xFF. A player who has not joined and picks spectator skips
    // the weapon menu, so the full join packet leaves at once with weapon 0.
    const std::vector<Case> cases = {
        {HudMenu::TEAM, true, ACTION_SELECT_2, PacketChangeTeam::id, {3, 1}},
        {HudMenu::TEAM, true, ACTION_SELECT_3, PacketChangeTeam::id, {3, 0xFF}},
        {HudMenu::WEAPON, true, ACTION_SELECT_2, PacketChangeWeapon::id, {3, 1}},
        {HudMenu::TEAM,
         false,
         ACTION_SELECT_3,
         PacketExistingPlayer::id,
         {3, 0xFF, 0, 2, 0, 0, 0, 0, 0, 0, 0, 'd', 'e', 'u', 'c', 'e', 0}},
    };
    for(const Case& c : cases) {
        hud.menu = c.menu;
        HudKeyWorld w = keys_world();
        w.joined = c.joined;
        const HudKeyEffects fx = release(w, c.action);
        ASSERT_EQ(fx.sends.size(), 1u) << c.action;
        EXPECT_EQ(fx.sends[0].id, c.id);
        EXPECT_EQ(fx.sends[0].payload, c.payload);
        EXPECT_EQ(hud.menu, HudMenu::NONE);
    }
    HudKeyWorld offline = keys_world();
    offline.connected = false;
    hud.menu = HudMenu::TEAM;
    EXPECT_TRUE(release(offline, ACTION_SELECT_3).sends.empty()) << "nothing is sent while not connected";
}

// Until the first join the team menu cannot be closed with its own key, since the player still has
// to choose. Once joined, the other menu's key switches to that menu.
TEST_F(Hud, MenuOwnKeyClosesOnlyOnceJoined) {
    HudKeyWorld w = keys_world();
    hud.menu = HudMenu::TEAM;
    release(w, ACTION_CHANGE_TEAM);
    EXPECT_EQ(hud.menu, HudMenu::TEAM);
    w.joined = true;
    release(w, ACTION_CHANGE_WEAPON);
    EXPECT_EQ(hud.menu, HudMenu::WEAPON) << "another menu key passes through";
    // For a joined player escape closes the menu and stops there, without raising the exit prompt;
    // before the join it goes through to the prompt.
    release(w, ACTION_QUIT_GAME);
    EXPECT_EQ(hud.menu, HudMenu::NONE);
    EXPECT_FALSE(hud.cursor_released);
}

TEST_F(Hud, ExitPromptAndChatOpeningKeys) {
    HudKeyWorld w = keys_world();
    HudKeyEffects fx = release(w, ACTION_QUIT_GAME);
    EXPECT_TRUE(hud.cursor_released);
    EXPECT_EQ(fx.capture_cursor, false);
    fx = release(w, ACTION_NO);
    EXPECT_FALSE(hud.cursor_released);
    EXPECT_EQ(fx.capture_cursor, true);
    release(w, ACTION_QUIT_GAME);
    EXPECT_TRUE(release(w, ACTION_YES).leave_game);
    // ACTION_YES leaves the game while the prompt is up and opens team chat otherwise. The prompt
    // has to be down before the cases below, whose last one uses that key.
    hud.cursor_released = false;

    struct Case {
        int action;
        int32_t mode;
        const char* input;
    };
    const std::vector<Case> cases = {
        {ACTION_CHAT_GLOBAL, CHAT_MODE_GLOBAL, ""},
        {ACTION_CHAT_COMMAND, CHAT_MODE_GLOBAL, "/"},
        {ACTION_YES, CHAT_MODE_TEAM, ""},
    };
    for(const Case& c : cases) {
        chat.mode = CHAT_MODE_CLOSED;
        // Leftover text, which shows that opening replaces the input instead of adding to it.
        std::snprintf(chat.input, sizeof(chat.input), "old");
        hud_ingame_key(w, c.action, PRESS, 0, 0);
        EXPECT_EQ(chat.mode, CHAT_MODE_CLOSED) << "opening waits for the release";
        EXPECT_FALSE(release(w, c.action).leave_game);
        EXPECT_EQ(chat.mode, c.mode);
        EXPECT_STREQ(chat.input, c.input);
    }
    // Depends on the last case above, which left the chat open in team mode; this is why the
    // packet carries CHAT_TEAM. Its payload is the player id, the chat type and the text with a
    // closing zero.
    std::snprintf(chat.input, sizeof(chat.input), "hello");
    fx = release(w, ACTION_ENTER);
    ASSERT_EQ(fx.sends.size(), 1u);
    EXPECT_EQ(fx.sends[0].payload, (std::vector<uint8_t>{3, CHAT_TEAM, 'h', 'e', 'l', 'l', 'o', 0}));
    EXPECT_EQ(chat.mode, CHAT_MODE_CLOSED);
}

// The volume runs from 0 to 10. At either end the key changes nothing but still writes the chat
// line, so the player gets an answer to each press.
TEST_F(Hud, VolumeKeysStayWithinRangeAndSayTheValue) {
    struct Case {
        int volume;
        int action;
        int expected;
    };
    const std::vector<Case> cases = {
        {10, ACTION_VOLUME_UP, 10}, {4, ACTION_VOLUME_UP, 5}, {0, ACTION_VOLUME_DOWN, 0}, {5, ACTION_VOLUME_DOWN, 4}};
    for(const Case& c : cases) {
        HudKeyWorld w = keys_world();
        w.volume = c.volume;
        EXPECT_EQ(release(w, c.action).volume, c.expected);
        // The chat keeps the lines of the earlier cases, and the newest is at index 0.
        EXPECT_EQ(std::string(chat.lines[0].text), "Volume: " + std::to_string(c.expected));
        EXPECT_EQ(chat.lines[0].color, TEXT_RED);
    }
}

TEST_F(Hud, OfflineKeysAndFollowToggle) {
    HudKeyWorld w = keys_world();
    w.connected = false;
    EXPECT_EQ(release(w, ACTION_CAMERA_MODE_3).camera_mode, 3);
    camera.mode = CAMERAMODE_SPECTATOR;
    // A value that is easy to recognise at the start of the debug line.
    camera.pos[0] = 1.0F;
    const HudKeyEffects fx = release(w, ACTION_SNEAK);
    EXPECT_TRUE(camera.follow);
    // rfind with start 0 matches at the very beginning or not at all, so this is a prefix test for
    // the camera's x.
    EXPECT_EQ(fx.debug_line.rfind("1.000000,", 0), 0u);
    EXPECT_EQ(local().pos.x, 256.0F);
    EXPECT_EQ(local().pos.y, 63.0F);
    // The local player was alive from SetUp, so the 0 below comes from this key.
    release(w, ACTION_CROUCH);
    EXPECT_EQ(local().alive, 0);
    w.connected = true;
    EXPECT_FALSE(release(w, ACTION_CAMERA_MODE_0).camera_mode) << "camera keys only while offline";
}

TEST_F(Hud, OutOfRangeStateDrawsWithinBounds) {
    // Values the server or a broken step could leave behind: the pass reads no
    // slot out of range and turns no non-finite value into an integer.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    game.mode = GAME_MODE_TC;
    game.tc.count = 200;
    game.progress.territory = 99;
    game.death_time = nan;
    camera.pos[0] = nan;
    camera.pos[2] = std::numeric_limits<float>::infinity();
    camera.mode = CAMERAMODE_FOLLOW;
    // Far beyond the player slots, so following it must not index the table.
    camera.follow_id = 4000;
    local().weapon = 7;
    local().held_tool = TOOL_GUN;
    local().pos = Vec3{nan, nan, nan};
    HudView v = view();
    // More received than announced, but with the flag off at first, so the first two passes draw
    // the game and not the download screen.
    v.download = {false, 900, 10};
    v.view_score = true;
    pass(v);
    EXPECT_TRUE(shows("0-16")) << "at most 16 territories counted";
    EXPECT_TRUE(shows("A1")) << "a non-finite camera names the first cell";
    v.view_map = true;
    // No check follows this pass: it sends the non-finite camera and player position through the
    // full map as well, and getting through it is the test.
    pass(v);
    // Both byte counts are below 1024 and show as 0KB. Unclamped, 900 of 10 would make the bar 90
    // times too wide, hence the limit on each rectangle below.
    v.download.loading = true;
    pass(v);
    EXPECT_TRUE(shows("Loading Map 0KB/0KB"));
    for(const HudItem& i : list.items) {
        if(i.kind == HudItemKind::RECT) {
            EXPECT_LE(i.w, 440.0F) << "more received than announced fills the bar, no more";
        }
    }
}

// Text boxes of the pass (reference units: y up, the text below its top).
struct TextBox {
    std::string text;
    float x0, x1, top, bottom;
};
std::vector<TextBox> text_boxes(const HudDrawList& list) {
    std::vector<TextBox> out;
    for(const HudItem& i : list.items) {
        if(i.kind != HudItemKind::TEXT)
            continue;
        const float w = fixed_width(i.text, i.size, i.font);
        const float x0 = i.align == HudAlign::LEFT ? i.x : i.x - (i.align == HudAlign::CENTRE ? w / 2 : w);
        out.push_back({i.text, x0, x0 + w, i.y, i.y - i.size});
    }
    return out;
}
bool overlap(const TextBox& a, const TextBox& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.bottom < b.top && b.bottom < a.top;
}

// At map start (the overview camera) the team or weapon menu, the scoreboard
// and the controls help share the screen: no two texts overlap, the help
// lies above the menus' figures and guns (below 230 units), the last row
// names the settings key, and each gun is named under it.
TEST_F(Hud, MenusScoreboardAndControlsHelpOverlapNothing) {
    camera.mode = CAMERAMODE_OVERVIEW;
    for(int id = 0; id < 5; id++) {
        Player& p = players.slot[static_cast<size_t>(id)];
        char name[16];
        std::snprintf(name, sizeof name, "player%i", id);
        player_set_name(p, name);
        p.connected = 1;
        p.team = static_cast<int8_t>(id % 3 == 2 ? -1 : id % 2);
    }
    for(HudMenu menu : {HudMenu::TEAM, HudMenu::WEAPON}) {
        hud.menu = menu;
        HudView v = view();
        v.menu_key = "F10";
        pass(v);
        const std::vector<TextBox> boxes = text_boxes(list);
        for(size_t i = 0; i < boxes.size(); i++)
            for(size_t j = i + 1; j < boxes.size(); j++)
                EXPECT_FALSE(overlap(boxes[i], boxes[j])) << boxes[i].text << " / " << boxes[j].text;
        const HudItem* settings_row = hud_find_text(list, "Settings");
        ASSERT_NE(settings_row, nullptr);
        EXPECT_TRUE(shows("F10"));
        for(const HudHelpRow& row : HUD_CONTROLS_HELP) {
            const HudItem* item = hud_find_text(list, row.action);
            ASSERT_NE(item, nullptr) << row.action;
            EXPECT_GT(item->y - item->size, 230.0F) << row.action << " lies above the figures and guns";
        }
        EXPECT_FALSE(shows_picture(HudPicture::CROSSHAIR)) << "no crosshair over the help in the overview";
    }
    // The weapon names, each under its gun at a quarter, a half and three quarters.
    const char* names[] = {"Rifle", "SMG", "Shotgun"};
    for(int i = 0; i < 3; i++) {
        const HudItem* name = hud_find_text(list, names[i]);
        ASSERT_NE(name, nullptr) << names[i];
        EXPECT_FLOAT_EQ(name->x, 200.0F * static_cast<float>(i + 1));
        const HudItem* press = hud_find_text(list, "Press " + std::to_string(i + 1) + " to select");
        ASSERT_NE(press, nullptr);
        EXPECT_FLOAT_EQ(press->x, name->x);
        EXPECT_GT(name->y - name->size, press->y - 0.01F) << "just above its Press line";
    }
}

// Aiming with a gun: the square scope picture and black over the rest.
TEST_F(Hud, ScopeIsFramedInBlack) {
    local().held_tool = TOOL_GUN;
    local().input_buttons = BUTTON_SECONDARY;
    pass(view());
    ASSERT_TRUE(shows_picture(HudPicture::SCOPE_SEMI));
    float black = 0.0F;
    for(const HudItem& i : list.items)
        if(i.kind == HudItemKind::RECT && i.color.r == 0 && i.color.g == 0 && i.color.b == 0 && i.color.a == 1 &&
           i.y == 600.0F && i.h == 600.0F) // full height (not the minimap's frame)
            black += i.w;
    EXPECT_FLOAT_EQ(black, 800.0F - 600.0F) << "both strips beside the 600-unit square";
}

TEST_F(Hud, TheSettingsKeyOpensTheMenuOverTheGame) {
    HudKeyWorld w = keys_world();
    EXPECT_FALSE(hud_ingame_key(w, ACTION_GAME_MENU, PRESS, 0, 0).open_menu) << "it acts on the release";
    EXPECT_TRUE(release(w, ACTION_GAME_MENU).open_menu);
    chat.mode = CHAT_MODE_GLOBAL;
    EXPECT_FALSE(release(w, ACTION_GAME_MENU).open_menu) << "not while typing";
}

} // namespace
