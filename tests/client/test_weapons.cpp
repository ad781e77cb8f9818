// SPDX-License-Identifier: GPL-3.0-or-later
// The client's tool use on a small map built in code: shots that wear a block
// down and ask for its removal, the shotgun's pellets, reload, grenades thrown,
// building single blocks and lines with their refusals, the spade, the palette
// and colour sampling in game order, and other players' shots (effects only).
#include <gtest/gtest.h>

#include <optional>

#include "client/effects.h"
#include "client/frame.h"
#include "client/network.h"
#include "client/weapons.h"
#include "sim/camera.h"
#include "sim/worldquery.h"
#include "world/collapse.h"
#include "world/map.h"

namespace {

// The three components differ, so the sampling test would notice red and blue being swapped.
constexpr uint32_t WALL = 0x00C08040; // game order: red 0x40, green 0x80, blue 0xC0

// Copies out the packets of one type in the order they were queued and skips the rest, because
// get_if gives null for another type. The result is empty if there are none, so check its size
// before indexing.
template <class Packet>
std::vector<Packet> sent(const ToolOutput& out) {
    std::vector<Packet> found;
    for(const ToolPacket& p : out.packets)
        if(const Packet* q = std::get_if<Packet>(&p))
            found.push_back(*q);
    return found;
}

// Tells only whether a sound was queued, not how often.
bool played(const ToolOutput& out, SoundId id) {
    for(const ToolSound& s : out.sounds)
        if(s.sound == id)
            return true;
    return false;
}

// A flat map with a wall at z = 110 (x 95..105, heights 1..8) and the local
// player 0 of team 0 standing before it, looking at it (+z).
class Tools : public ::testing::Test {
  protected:
    void SetUp() override {
        map_init(world_);
        for(int x = 95; x <= 105; x++)
            for(int y = 1; y <= 8; y++)
                map_set_block(world_, x, y, 110, WALL);
        players_.local_player_id = 0;
        // The view point is 1.1 above the eye, so an eye at 4.4 looks along height 5.5 and meets
        // the wall in cell (100, 5, 110), the target of most tests here.
        stand(0, {100.5F, 4.4F, 105.5F}, 0);
        Player& me = players_.slot[0];
        me.weapon = WEAPON_RIFLE;
        me.held_tool = TOOL_GUN;
        // Times far in the past: at 10 s, where the tests start, 20 s have gone by and no delay
        // holds the tool back.
        me.item_lower_time = -10;
        me.last_use_time = -10;
        // 10 rounds in the clip, 3 grenades, and 50 each of blocks and reserve rounds. The local
        // player's shots draw on this stock, those of others on Player::ammo.
        stock_ = {50, 3, 10, 50};
        camera_.mode = CAMERAMODE_FPS;
        look_from(me);
    }
    // TearDown runs before the fixture's members are destroyed, so world_ still exists while the
    // collapse code shuts down.
    void TearDown() override { collapse_shutdown(); }
    // Sets only these fields. Weapon, tool, buttons and times keep their values, so a player can
    // be moved by calling it again, but the camera does not follow until look_from is called.
    void stand(uint8_t id, Vec3 eye, int8_t team) {
        Player& p = players_.slot[id];
        p.connected = 1;
        p.alive = 1;
        p.team = team;
        p.eye = eye;
        p.pos = eye;
        p.orientation = {0, 0, 1};
        p.orientation_smooth = {0, 0, 1};
        p.ammo = 10;
    }
    // The camera at the player's view point, looking along +z.
    void look_from(const Player& p) {
        const Vec3 v = player_view_point(p);
        camera_.pos[0] = v.x;
        camera_.pos[1] = v.y;
        camera_.pos[2] = v.z;
        // rx is measured from straight up: half pi is level, a larger value such as 2.2 looks
        // down, and recoil makes it smaller. With ry at 0 the view runs along +z.
        camera_.rx = 1.5707964F;
        camera_.ry = 0.0F;
    }
    // The context refers to the fixture's members, so later changes to stock_ or camera_ are seen
    // through it and what the tools do shows up in the fixture.
    ToolContext ctx(float now) {
        ToolContext c{players_, stock_, fx_, query_, camera_};
        c.now = now;
        c.connected = true;
        return c;
    }
    // The output is new for each call and so holds this frame's packets and sounds only. What
    // lasts between frames, such as shot times, a reload or a dragged line, is in use_.
    ToolOutput frame(float now) {
        ToolOutput out;
        ToolContext c = ctx(now);
        weapons_frame(use_, c, out, true);
        return out;
    }
    World world_;
    // Members are initialised in the order they are declared, so query_ has to stay below world_,
    // from which it takes the map and the lock.
    MapWorld query_{world_.map, &world_.lock};
    Players players_;
    ToolStock stock_;
    Effects fx_;
    ToolUse use_;
    Camera camera_;
};

TEST_F(Tools, RifleShotsWearABlockDownAndAskForItsRemovalOnce) {
    Player& me = players_.slot[0];
    // The button stays down for the whole test, so only the timing decides which frames fire.
    me.input_buttons = BUTTON_PRIMARY;
    const Cell target{100, 5, 110};
    // 1st shot: 50 damage, chips, a tracer and a casing, the shot sound.
    ToolOutput first = frame(10.0F);
    EXPECT_EQ(stock_.ammo, 9);
    // Stops the test if the entry is absent, as the subscript on the next line would otherwise add
    // an empty one.
    ASSERT_EQ(fx_.damage.entries.count(block_damage_key(target)), 1u);
    EXPECT_EQ(fx_.damage.entries[block_damage_key(target)].damage, 50);
    EXPECT_TRUE(sent<PacketBlockAction>(first).empty());
    EXPECT_EQ(sent<PacketWeaponInput>(first).size(), 1u) << "the button bits changed";
    EXPECT_EQ(sent<PacketOrientationData>(first).size(), 1u);
    EXPECT_EQ(fx_.tracers.items.size(), 1u);
    EXPECT_TRUE(played(first, SoundId::SEMISHOOT));
    const size_t particles_after_first = fx_.particles.items.size();
    EXPECT_EQ(particles_after_first, 4u + 1u) << "four chips and a casing";
    EXPECT_LT(camera_.rx, 1.5707964F) << "recoil lifts the view";

    // Too soon for the rifle: nothing.
    look_from(me);
    // 0.2 s after the first shot is refused and 0.6 s, below, is accepted, so the rifle's delay
    // lies between the two.
    EXPECT_TRUE(frame(10.2F).packets.empty());
    EXPECT_EQ(stock_.ammo, 9);

    // 2nd shot: 100 damage, the destroy request in wire cells, no chips.
    ToolOutput second = frame(10.6F);
    // Wire cells swap the axes: wire y is game z, and wire z is 63 minus the game height. Cell
    // (100, 5, 110) is sent as 100, 110, 58.
    const auto destroy = sent<PacketBlockAction>(second);
    ASSERT_EQ(destroy.size(), 1u);
    EXPECT_EQ(destroy[0].action, BLOCK_ACTION_DESTROY);
    EXPECT_EQ(destroy[0].x, 100);
    EXPECT_EQ(destroy[0].y, 110);
    EXPECT_EQ(destroy[0].z, 63 - 5);
    EXPECT_TRUE(sent<PacketWeaponInput>(second).empty()) << "the bits were sent already";
    EXPECT_EQ(fx_.particles.items.size(), particles_after_first + 1u) << "only the casing";

    // 3rd shot within 5 s: no second request.
    look_from(me);
    // 0.6 s after the second shot, so the rifle does fire again. The block is still on the map, as
    // nothing here answers the request, and only the repeat of that request is held back.
    EXPECT_TRUE(sent<PacketBlockAction>(frame(11.2F)).empty());
}

TEST_F(Tools, AShotAtAnEnemyReportsTheBodyPartWithItsSoundAndBlood) {
    struct Case {
        // The ray is compared with the victim's view point, 1.1 above its eye. An eye at 4.45 puts
        // that at 5.55, so the ray passes 0.05 below it and meets the head; an eye at 5.2 puts it
        // at 6.3, and the ray 0.8 lower meets the torso.
        float victim_eye_y; // the shooter's ray runs at height 5.5
        uint8_t part;
        SoundId sound;
    };
    for(const Case& c : {Case{4.45F, HIT_HEAD, SoundId::WHACK}, Case{5.2F, HIT_TORSO, SoundId::HITPLAYER}}) {
        SCOPED_TRACE(int(c.part));
        // Both cases fire at the same time, 10 s, so the effects are emptied here and the last
        // shot is moved back below. Otherwise the blood would add up and the second shot would
        // come too soon.
        fx_ = Effects{};
        stand(5, {100.5F, c.victim_eye_y, 108.0F}, 1); // between the shooter and the wall
        Player& me = players_.slot[0];
        me.input_buttons = BUTTON_PRIMARY;
        use_.weapon.last_shot = -10;
        look_from(me);
        const ToolOutput out = frame(10.0F);
        const auto hits = sent<PacketHit>(out);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].player_id, 5);
        EXPECT_EQ(hits[0].hit_type, c.part);
        EXPECT_TRUE(played(out, c.sound));
        size_t blood = 0;
        // Counted by colour because the casing of the shot is in the same list.
        for(const Particle& p : fx_.particles.items)
            blood += p.color == PARTICLE_BLOOD;
        EXPECT_EQ(blood, 8u);
        EXPECT_TRUE(fx_.damage.entries.empty()) << "the wall behind is untouched";
    }
}

// The three obstacles are tried one at a time with the button held, and each is lifted or left out
// before the next, so every refusal has a single cause.
TEST_F(Tools, NoShotWhileLoweredWithAMenuOrWithAnEmptyClip) {
    Player& me = players_.slot[0];
    me.input_buttons = BUTTON_PRIMARY;
    me.item_lower_time = 9.8F;
    EXPECT_TRUE(frame(10.0F).packets.empty());
    me.item_lower_time = -10;
    ToolOutput out;
    // Built by hand because frame() makes its own context and has no way to open a menu.
    ToolContext c = ctx(10.0F);
    c.menu_open = true;
    weapons_frame(use_, c, out, true);
    EXPECT_TRUE(out.packets.empty());
    stock_.ammo = 0;
    EXPECT_TRUE(frame(10.0F).packets.empty());
    // Covers all three attempts, since fx_ is not emptied between them.
    EXPECT_TRUE(fx_.tracers.items.empty());
    // The click on an empty clip: the empty sound and the notice.
    ToolOutput click;
    ToolContext cc = ctx(10.6F); // 0.5 s after the last use
    // A press is handled apart from the held button: weapons_frame stayed silent on the empty
    // clip, and this call for the press itself gives the sound and the notice.
    weapons_primary(use_, cc, click, true);
    EXPECT_TRUE(click.reload_notice);
    EXPECT_TRUE(played(click, SoundId::EMPTY));
}

TEST_F(Tools, AShotgunShotMakesEightTracersAndOneCasing) {
    Player& me = players_.slot[0];
    me.weapon = WEAPON_SHOTGUN;
    me.input_buttons = BUTTON_PRIMARY;
    // The eight pellets together cost one round, 6 to 5.
    stock_.ammo = 6;
    ToolOutput out = frame(10.0F);
    EXPECT_EQ(fx_.tracers.items.size(), 8u);
    // A casing carries its weapon as the particle type, which separates it from the chips the
    // pellets knock off the wall.
    size_t casings = 0;
    for(const Particle& p : fx_.particles.items)
        casings += p.type == WEAPON_SHOTGUN;
    EXPECT_EQ(casings, 1u);
    EXPECT_EQ(sent<PacketWeaponInput>(out).size(), 1u);
    EXPECT_EQ(sent<PacketOrientationData>(out).size(), 8u) << "one before each pellet's own packets";
    // front() on an empty vector is undefined, so the test has to stop here if nothing was sent.
    ASSERT_FALSE(out.packets.empty());
    EXPECT_TRUE(std::holds_alternative<PacketWeaponInput>(out.packets.front())) << "the bits go first";
    EXPECT_EQ(stock_.ammo, 5);
}

TEST_F(Tools, AReloadSendsTheCountersAndFillsTheClipAfterItsTime) {
    stock_.ammo = 0;
    // Fewer rounds than the rifle's clip holds, so all of them move: the clip goes from 0 to 3 and
    // the reserve from 3 to 0.
    stock_.ammo_reserve = 3;
    ToolOutput out;
    ToolContext c = ctx(10.0F);
    weapons_reload(use_, c, out);
    const auto reload = sent<PacketWeaponReload>(out);
    ASSERT_EQ(reload.size(), 1u);
    // The packet carries the counters as they were before the reload.
    EXPECT_EQ(reload[0].clip, 0);
    EXPECT_EQ(reload[0].reserve, 3);
    EXPECT_TRUE(played(out, SoundId::SEMIRELOAD));
    // 1 s after the start the clip is still empty; by 2.6 s it is filled. It is weapons_frame that
    // completes the reload, so the stock changes only when a frame runs late enough.
    frame(11.0F);
    EXPECT_EQ(stock_.ammo, 0);
    frame(12.6F);
    EXPECT_EQ(stock_.ammo, 3);
    EXPECT_EQ(stock_.ammo_reserve, 0);
    EXPECT_FALSE(use_.weapon.reloading);
}

TEST_F(Tools, AThrownGrenadeGoesToTheServerInWireFrameAndFliesHere) {
    Player& me = players_.slot[0];
    me.held_tool = TOOL_GRENADE;
    // With the thrower at rest, the speed in the packet comes from the throw alone.
    me.velocity = {0, 0, 0};
    ToolContext c = ctx(10.0F);
    ToolOutput press;
    weapons_primary(use_, c, press, true);
    EXPECT_TRUE(played(press, SoundId::PIN));
    ToolOutput release;
    // The pin was pulled at 10 s and the grenade is let go at 11 s, so 3 - 1 = 2 s of fuse are
    // left. The same value goes to the server and to the grenade simulated here.
    c.now = 11.0F;
    weapons_primary(use_, c, release, false);
    const auto thrown = sent<PacketGrenade>(release);
    ASSERT_EQ(thrown.size(), 1u);
    EXPECT_FLOAT_EQ(thrown[0].fuse, 2.0F) << "3 s from the pin";
    EXPECT_FLOAT_EQ(thrown[0].x, me.pos.x);
    // Wire y takes game z, and wire z counts down from 63: a position of (100.5, 4.4, 105.5) is
    // sent as 100.5, 105.5, 58.6.
    EXPECT_FLOAT_EQ(thrown[0].y, me.pos.z);
    EXPECT_FLOAT_EQ(thrown[0].z, 63.0F - me.pos.y);
    EXPECT_FLOAT_EQ(thrown[0].vy, 1.0F) << "game +z is wire +y";
    EXPECT_EQ(stock_.grenades, 2);
    ASSERT_EQ(fx_.grenades.items.size(), 1u);
    EXPECT_FLOAT_EQ(fx_.grenades.items[0].fuse, 2.0F);
}

TEST_F(Tools, PlacingABlockIsRefusedAtTheCameraCellAndBeyondReach) {
    struct Case {
        const char* what;
        float camera_z; // the camera looks at the wall face z = 110 from here
        float camera_y;
        bool placed;
    };
    // In the first row the level ray meets wall block (100, 5, 110), and the new block goes into
    // the free cell before that face, (100, 5, 109), which is 100, 109, 58 on the wire.
    const Case cases[] = {
        {"two blocks before the wall", 107.5F, 5.5F, true},
        {"in the cell to build in", 109.5F, 5.5F, false},
        {"the cell to build in is below the camera", 109.5F, 6.5F, false},
        {"five blocks away", 104.5F, 5.5F, false},
        {"target too low", 108.5F, 1.5F, false},
    };
    for(const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Player& me = players_.slot[0];
        me.held_tool = TOOL_BLOCK;
        me.input_buttons = BUTTON_PRIMARY;
        // All rows run at 10 s, so the time of last use and the stock are put back; otherwise a
        // row could be refused because of the one before it.
        me.last_use_time = -10;
        stock_.blocks = 10;
        camera_.pos[0] = 100.5F;
        camera_.pos[1] = k.camera_y;
        camera_.pos[2] = k.camera_z;
        camera_.rx = 1.5707964F;
        camera_.ry = 0;
        if(k.camera_y == 6.5F) {
            camera_.rx = 2.0F; // looking down at the wall face a cell below
        }
        const ToolOutput out = frame(10.0F);
        const auto built = sent<PacketBlockAction>(out);
        EXPECT_EQ(built.size(), k.placed ? 1u : 0u);
        EXPECT_EQ(stock_.blocks, k.placed ? 9 : 10);
        // A failed EXPECT does not end the test, so the second condition keeps built[0] from
        // reading an empty vector.
        if(k.placed && !built.empty()) {
            EXPECT_EQ(built[0].action, BLOCK_ACTION_BUILD);
            EXPECT_EQ(built[0].x, 100);
            EXPECT_EQ(built[0].y, 109);
            EXPECT_EQ(built[0].z, 63 - 5);
        }
    }
}

TEST_F(Tools, ALineIsCountedLikeTheServerAndRefusedBeyondTheBlocksInHand) {
    Player& me = players_.slot[0];
    me.held_tool = TOOL_BLOCK;
    camera_.pos[0] = 100.5F;
    camera_.pos[1] = 5.5F;
    camera_.pos[2] = 107.5F;
    // Dragging from the cell before the wall straight ahead to the one the
    // view reaches looking down.
    camera_.rx = 1.5707964F;
    // Looking level gives the cell before the wall, (100, 5, 109). At 2.2 the view drops about 1.8
    // over the 2.5 blocks to the wall, from 5.5 to 3.7, which gives (100, 3, 109). The line thus
    // runs down the wall through three cells.
    const std::optional<Cell> a = weapons_build_target(query_, camera_);
    camera_.rx = 2.2F;
    const std::optional<Cell> b = weapons_build_target(query_, camera_);
    ASSERT_TRUE(a && b);
    const int32_t n = build_line_count(*a, *b);
    ASSERT_GT(n, 1);
    for(const bool enough : {true, false}) {
        SCOPED_TRACE(enough);
        // Tries both sides of the limit: exactly as many blocks as the line needs, then one fewer.
        stock_.blocks = enough ? n : n - 1;
        me.last_use_time = -10;
        camera_.rx = 1.5707964F;
        ToolContext c = ctx(10.0F);
        ToolOutput press;
        weapons_secondary(use_, c, press, true);
        ASSERT_TRUE(use_.line.dragging);
        // Moving the camera between press and release is what drags the line: the press has stored
        // the start, and the release takes its end from where the camera points then.
        camera_.rx = 2.2F;
        // The cursor shows the cells beyond the blocks in hand in red.
        const std::vector<CursorCell> cursor = build_cursor_cells(use_.line, true, *b, stock_.blocks);
        // The cursor lists the whole line even when blocks are short. Its last cell is number n,
        // so it alone turns red with n - 1 blocks in hand.
        ASSERT_EQ(cursor.size(), size_t(n));
        EXPECT_EQ(cursor.back().red, !enough);
        ToolOutput release;
        weapons_secondary(use_, c, release, false);
        EXPECT_FALSE(use_.line.dragging);
        const auto lines = sent<PacketBlockLine>(release);
        ASSERT_EQ(lines.size(), enough ? 1u : 0u);
        // A placed line uses up all n blocks. A refused one costs nothing, though the drag ends in
        // both cases.
        EXPECT_EQ(stock_.blocks, enough ? 0 : n - 1);
        if(enough) {
            EXPECT_EQ(lines[0].start_x, a->x);
            EXPECT_EQ(lines[0].start_y, a->z);
            EXPECT_EQ(lines[0].start_z, 63 - a->y);
            EXPECT_EQ(lines[0].end_z, 63 - b->y);
        }
    }
}

TEST_F(Tools, TwoSpadeStrikesSendOneDestroyAndTheHeavySwingDigsThree) {
    Player& me = players_.slot[0];
    me.held_tool = TOOL_SPADE;
    // Brings the player from 4.5 blocks before the wall to 2, for the spade. The camera is set
    // again afterwards because it does not follow by itself.
    stand(0, {100.5F, 4.4F, 108.0F}, 0);
    me.held_tool = TOOL_SPADE;
    look_from(me);
    me.input_buttons = BUTTON_PRIMARY;
    ToolOutput a = frame(10.0F);
    EXPECT_TRUE(played(a, SoundId::HITGROUND));
    EXPECT_TRUE(sent<PacketBlockAction>(a).empty());
    ToolOutput b = frame(10.3F);
    // The first strike only damages the block; the second, 0.3 s later, uses it up and asks for
    // its removal.
    ASSERT_EQ(sent<PacketBlockAction>(b).size(), 1u);
    EXPECT_EQ(sent<PacketBlockAction>(b)[0].action, BLOCK_ACTION_DESTROY);
    EXPECT_TRUE(sent<PacketBlockAction>(frame(10.6F)).empty()) << "within 5 s of the request";

    me.input_buttons = BUTTON_SECONDARY;
    // The output of this frame is dropped, as the heavy swing only starts here and digs at 13.1 s.
    // That is still within 5 s of the request at 10.3 s, so the earlier request does not hold back
    // the dig.
    frame(12.0F); // the wind-up
    ToolOutput dig = frame(13.1F);
    const auto three = sent<PacketBlockAction>(dig);
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0].action, BLOCK_ACTION_DESTROY_THREE);
}

TEST_F(Tools, ColourSamplingReadsTheBlockInGameOrderDarkenedByDamage) {
    Player& me = players_.slot[0];
    me.held_tool = TOOL_BLOCK;
    ToolContext c = ctx(10.0F);
    ToolOutput out;
    weapons_sample_color(use_, c, out, {0.5F, 0.9F, 1.0F});
    EXPECT_EQ(me.block_color[0], 0x40);
    EXPECT_EQ(me.block_color[1], 0x80);
    EXPECT_EQ(me.block_color[2], 0xC0);
    const auto colours = sent<PacketSetColor>(out);
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours[0].color.red, 0x40);
    EXPECT_EQ(colours[0].color.blue, 0xC0);
    // At 100 damage a quarter of the colour.
    block_damage_add(fx_.damage, {100, 5, 110}, 100, 10.0F);
    ToolOutput dark;
    weapons_sample_color(use_, c, dark, {0.5F, 0.9F, 1.0F});
    // 0x40 / 4 = 0x10 for red and 0xC0 / 4 = 0x30 for blue. Only the sampled colour is darkened;
    // the damage is kept in fx_, apart from the map.
    EXPECT_EQ(me.block_color[0], 0x10);
    EXPECT_EQ(me.block_color[2], 0x30);
    // The palette from a colour outside it: grey.
    ToolOutput step;
    weapons_palette(use_, c, step, PaletteKey::UP);
    EXPECT_EQ(me.block_color[0], 111);
    EXPECT_EQ(sent<PacketSetColor>(step).size(), 1u);
}

TEST_F(Tools, AnotherPlayersShotMakesEffectsButNoPackets) {
    stand(5, {100.5F, 4.4F, 103.5F}, 1);
    Player& other = players_.slot[5];
    other.held_tool = TOOL_GUN;
    other.weapon = WEAPON_SMG;
    other.input_buttons = BUTTON_PRIMARY;
    other.last_shot_time = 0;
    // With the local button up, every effect counted below comes from player 5.
    players_.slot[0].input_buttons = 0;
    ToolOutput out = frame(10.0F);
    EXPECT_TRUE(out.packets.empty());
    EXPECT_EQ(fx_.tracers.items.size(), 1u);
    // A remote player's round is taken from its own Player::ammo, 10 to 9.
    EXPECT_EQ(other.ammo, 9);
    EXPECT_TRUE(played(out, SoundId::SMGSHOOT));
    EXPECT_TRUE(fx_.damage.entries.empty()) << "no damage from simulated shots";
}

TEST_F(Tools, SelectionWheelAndFallbackPlayTheSwitch) {
    Player& me = players_.slot[0];
    ToolContext c = ctx(10.0F);
    ToolOutput sel;
    weapons_select(use_, c, sel, TOOL_BLOCK);
    EXPECT_EQ(me.held_tool, TOOL_BLOCK);
    EXPECT_TRUE(played(sel, SoundId::SWITCH));
    ToolOutput same;
    weapons_select(use_, c, same, TOOL_BLOCK);
    EXPECT_TRUE(same.sounds.empty());
    // Every wheel turn clicks, also one that lands on the tool already held
    // (with nothing but the spade in stock, every turn down ends on it).
    stock_ = {0, 0, 0, 0};
    me.held_tool = TOOL_SPADE;
    for(int offset : {-1, -3}) {
        ToolOutput wheel;
        weapons_wheel(use_, c, wheel, offset);
        EXPECT_EQ(me.held_tool, TOOL_SPADE);
        EXPECT_TRUE(played(wheel, SoundId::SWITCH)) << offset;
    }
    stock_ = {50, 3, 10, 50};
    me.held_tool = TOOL_BLOCK;
    ToolOutput back;
    weapons_last_tool(use_, c, back);
    EXPECT_EQ(me.held_tool, TOOL_GUN);
    // With no blocks the block tool falls back to the spade in the frame.
    me.held_tool = TOOL_BLOCK;
    stock_.blocks = 0;
    ToolOutput fall = frame(11.0F);
    EXPECT_EQ(me.held_tool, TOOL_SPADE);
    EXPECT_TRUE(played(fall, SoundId::SWITCH));
}

// Riding along with a player, the aim ray starts in that player's head: the
// followed player is left out, the local spectator's own slot is not.
TEST_F(Tools, TheAimTargetLeavesOutTheFollowedPlayer) {
    struct Case {
        int mode;
        bool follow;
        uint8_t viewer;
    };
    const Case cases[] = {
        {CAMERAMODE_FPS, false, 0},    {CAMERAMODE_SPECTATOR, false, 0}, {CAMERAMODE_SPECTATOR, true, 5},
        {CAMERAMODE_FOLLOW, false, 5}, {CAMERAMODE_OVERVIEW, true, 0},
    };
    for(const Case& c : cases) {
        Camera cam;
        cam.mode = c.mode;
        cam.follow = c.follow;
        cam.follow_id = 5;
        EXPECT_EQ(weapons_aim_viewer(cam, 0), c.viewer) << c.mode << " " << c.follow;
    }
    // In the followed player's eyes, the frame names the one in front, not the followed head.
    players_.slot[0].team = -1;
    stand(5, {100.5F, 4.4F, 105.5F}, 1);
    stand(6, {100.5F, 4.4F, 108.5F}, 1);
    camera_.mode = CAMERAMODE_SPECTATOR;
    camera_.follow = true;
    camera_.follow_id = 5;
    look_from(players_.slot[5]);
    ToolOutput out;
    ToolContext c = ctx(10.0F);
    weapons_frame(use_, c, out, false);
    ASSERT_TRUE(use_.aim.has_value());
    EXPECT_EQ(use_.aim->player_id, 6);
}

} // namespace

// ---- Tool use in the fixed step, at any frame rate ----

// A button script played through the client's frame loop at `fps` frames per
// second for `seconds`: the window delivers the events of a frame at its end
// (queued commands, and the held state the sub-steps poll), the fixed steps
// run the tool use at their own times, the sub-steps copy the held button
// into the local player as the first-person update does.
struct ButtonEvent {
    double at; // seconds
    bool pressed;
};

std::vector<std::vector<uint8_t>> play_script(Players& players, ToolStock& stock, Effects& fx, ToolUse& use,
                                              const WorldQuery& world, Camera& camera, double fps, double seconds,
                                              const std::vector<ButtonEvent>& script) {
    std::vector<std::vector<uint8_t>> packets;
    FrameClock clock;
    bool held = false;
    size_t next = 0;
    const int frames = static_cast<int>(seconds * fps);
    for(int i = 1; i <= frames; i++) {
        const double now = i / fps;
        auto fixed = [&] {
            ToolContext c{players, stock, fx, world, camera};
            c.now = static_cast<float>(clock.step_time);
            c.connected = true;
            ToolOutput out;
            weapons_step(use, c, out, true);
            for(const ToolPacket& p : out.packets)
                packets.push_back(std::visit([](const auto& q) { return protocol_packet(q); }, p));
        };
        auto sub = [&](double) {
            Player& me = players.slot[players.local_player_id];
            me.input_buttons =
                static_cast<uint8_t>(held ? me.input_buttons | BUTTON_PRIMARY : me.input_buttons & ~BUTTON_PRIMARY);
        };
        frame_advance(clock, now - clock.frame_start, fixed, sub);
        clock.frame_start = now;
        for(; next < script.size() && script[next].at <= now; next++) {
            use.commands.push_back({ToolCommandKind::PRIMARY, script[next].pressed});
            held = script[next].pressed;
        }
    }
    return packets;
}

TEST_F(Tools, ShotsBlocksAndDiggingSendTheSamePacketsAt30And60And144FramesPerSecond) {
    // A hold of 45 steps (two shots or blocks), or 31 steps for the spade
    // (three strikes), then two clicks whose press and release fall in one frame.
    auto script = [](double hold) {
        return std::vector<ButtonEvent>{{0.501, true},  {0.501 + hold, false}, {2.001, true},
                                        {2.004, false}, {3.001, true},         {3.004, false}};
    };
    struct Case {
        const char* what;
        uint8_t tool;
        float stand_z;
        double hold;
        size_t orientations; // shots
        size_t block_actions;
    } cases[] = {
        {"rifle", TOOL_GUN, 105.5F, 0.75, 4, 1}, // two rifle shots wear the wall's block down
        {"blocks", TOOL_BLOCK, 107.5F, 0.75, 0, 4},
        {"spade", TOOL_SPADE, 108.0F, 31.0 / 60.0, 0, 1},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<uint8_t>> first;
        for(double fps : {30.0, 60.0, 144.0}) {
            SCOPED_TRACE(fps);
            players_ = Players{};
            players_.local_player_id = 0;
            stand(0, {100.5F, 4.4F, c.stand_z}, 0);
            Player& me = players_.slot[0];
            me.weapon = WEAPON_RIFLE;
            me.held_tool = c.tool;
            me.item_lower_time = -10;
            me.last_use_time = -10;
            stock_ = {50, 3, 10, 50};
            fx_ = Effects{};
            use_ = ToolUse{};
            look_from(me);
            const auto packets = play_script(players_, stock_, fx_, use_, query_, camera_, fps, 4.0, script(c.hold));
            size_t orientations = 0, block_actions = 0;
            for(const std::vector<uint8_t>& p : packets) {
                orientations += p[0] == PacketOrientationData::id;
                block_actions += p[0] == PacketBlockAction::id;
            }
            EXPECT_EQ(orientations, c.orientations);
            EXPECT_EQ(block_actions, c.block_actions);
            if(first.empty())
                first = packets;
            else
                EXPECT_EQ(packets, first) << "the same bytes as at 30 frames per second";
        }
    }
}
