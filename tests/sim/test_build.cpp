// SPDX-License-Identifier: GPL-3.0-or-later
// Building and digging rules on small worlds built in code: damage thresholds
// and destroy requests, decay, placing refused at the camera's cell and beyond
// reach, cells taken by a body, lines counted like the server counts them, the
// cursor's red cells, spade swings, the palette and colour sampling in game
// byte order.
#include <gtest/gtest.h>

#include "sim/build.h"
#include "sim_world.h"
#include "world/map.h"
#include "world/mapstore.h"

namespace {

// Strikes at one cell add 50 damage each in a table keyed by cell. The request comes with the
// strike that lifts the damage above 99, here the second.
TEST(BlockDamage, SpadeStrikesSendOneRequest) {
    struct Case {
        const char* name;
        Cell cell;
        // Whether the request should go out to the server. At height 1 the block still reaches
        // full damage and is reported as requested, but `send` stays false.
        bool sends;
    };
    const Case cases[] = {{"height 5", {10, 5, 10}, true}, {"height 1", {10, 1, 10}, false}};
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockDamageTable t;
        EXPECT_FALSE(spade_block_strike(t, c.cell, 1.0F).requested);
        const DestroyRequest second = spade_block_strike(t, c.cell, 1.3F);
        EXPECT_TRUE(second.requested); // 50 + 50: no chips either way
        EXPECT_EQ(second.send, c.sends);
        EXPECT_FALSE(spade_block_strike(t, c.cell, 3.0F).requested); // within 5 s: nothing more
        // Three strikes would add up to 150, but the stored damage stops at 100.
        EXPECT_EQ(t.entries.at(block_damage_key(c.cell)).damage, 100);
        // The last request was at 1.3, so 6.5 is 5.2 s later and past the pause.
        EXPECT_EQ(spade_block_strike(t, c.cell, 6.5F).send, c.sends); // again after 5 s
    }
}

TEST(BlockDamage, ThresholdsAlphaAndDecay) {
    TestWorld w(60);
    // Decay drops entries whose cell is air, so the block has to exist in the world for its entry
    // to last. The floor, at height 3 and below, does not reach this cell.
    w.set(10, 5, 10);
    BlockDamageTable t;
    const Cell cell{10, 5, 10};
    // Half damage gives 95, which is half of the 191 seen at full damage, rounded down.
    EXPECT_EQ(block_damage_alpha(block_damage_add(t, cell, 50, 1.0F)), 95); // one rifle hit
    BlockDamage& e = block_damage_add(t, cell, 34, 2.0F);
    EXPECT_EQ(e.damage, 84);
    EXPECT_FALSE(block_damage_request(e, cell, 2.0F).requested); // 84 is not above 99
    // 84 + 20 would be 104.
    EXPECT_EQ(block_damage_add(t, cell, 20, 3.0F).damage, 100);  // capped
    EXPECT_EQ(block_damage_alpha(t.entries.at(block_damage_key(cell))), 191);
    // The last hit was at 3.0, so this is 9.9 s later and the entry stays; the next call comes
    // after 10.1 s.
    block_damage_decay(t, w, 12.9F);
    EXPECT_EQ(t.entries.size(), 1u);
    block_damage_decay(t, w, 13.1F); // 10 s after the last hit it is back to normal
    EXPECT_TRUE(t.entries.empty());
    block_damage_add(t, cell, 20, 20.0F);
    block_damage_add(t, {11, 5, 10}, 20, 20.0F); // air there: dropped at once
    block_damage_decay(t, w, 20.1F);
    // The block's entry is only 0.1 s old and stays, while the one added for the air cell is gone.
    EXPECT_EQ(t.entries.size(), 1u);
}

TEST(Build, PlacementChecks) {
    // Lies in cell (10, 8, 10), from which the cases below are counted.
    const Vec3 camera{10.5F, 8.2F, 10.5F};
    struct Case {
        const char* name;
        std::optional<Cell> target;
        BuildCheck result;
    };
    // The cell below the camera is refused like the camera's own, since the player's body fills
    // both. Height 1 is too low to build on. Four cells away is within reach, while five is
    // already too far, so the limit itself is excluded.
    const Case cases[] = {
        {"no target", std::nullopt, BuildCheck::NO_TARGET},
        {"next to the player", Cell{11, 7, 10}, BuildCheck::OK},
        {"camera's own cell", Cell{10, 8, 10}, BuildCheck::OWN_CELL},
        {"the cell below the camera", Cell{10, 7, 10}, BuildCheck::OWN_CELL},
        {"two below the camera", Cell{10, 6, 10}, BuildCheck::OK},
        {"too low", Cell{11, 1, 10}, BuildCheck::TOO_LOW},
        {"at the reach", Cell{15, 8, 10}, BuildCheck::TOO_FAR},
        {"within reach", Cell{14, 8, 10}, BuildCheck::OK},
    };
    for(const Case& c : cases)
        EXPECT_EQ(build_place_check(c.target, camera), c.result) << c.name;
}

// The checks a server runs on a request: the builder's reach with the
// server's slack, and the cell itself (air, against a face).
TEST(Build, RequestChecksOnTheServersSide) {
    const Vec3 camera{10.5F, 8.2F, 10.5F};
    struct Reach {
        const char* name;
        Cell target;
        float slack;
        BuildCheck result;
    };
    const Reach reaches[] = {
        {"at the reach", {15, 8, 10}, 0.0F, BuildCheck::TOO_FAR},
        {"at the reach with slack", {15, 8, 10}, 1.5F, BuildCheck::OK},
        {"beyond the slack", {17, 8, 10}, 1.5F, BuildCheck::TOO_FAR},
        {"too low whatever the slack", {11, 1, 10}, 1.5F, BuildCheck::TOO_LOW},
    };
    for(const Reach& c : reaches)
        EXPECT_EQ(build_target_check(c.target, camera, c.slack), c.result) << c.name;

    TestWorld w(60); // ground up to height 3
    w.set(20, 10, 20);
    Players bodies;
    bodies.slot[3] = standing_player({8.5F, 5.25F, 5.5F}); // standing on the ground
    struct Spot {
        const char* name;
        Cell cell;
        BuildCheck result;
    };
    const Spot spots[] = {
        {"on the ground", {5, 4, 5}, BuildCheck::OK},
        {"in the ground", {5, 3, 5}, BuildCheck::CELL_TAKEN},
        {"in the air", {5, 10, 5}, BuildCheck::NO_SUPPORT},
        {"beside a block", {21, 10, 20}, BuildCheck::OK},
        {"under a block", {20, 9, 20}, BuildCheck::OK},
        {"on a block", {20, 11, 20}, BuildCheck::OK},
        {"diagonal to a block", {21, 11, 20}, BuildCheck::NO_SUPPORT},
        {"the block", {20, 10, 20}, BuildCheck::CELL_TAKEN},
        {"a player's feet", {8, 4, 5}, BuildCheck::BODY_THERE},
        {"the ground under a player", {8, 3, 5}, BuildCheck::CELL_TAKEN},
    };
    for(const Spot& c : spots)
        EXPECT_EQ(build_cell_check(w, bodies, c.cell), c.result) << c.name;
    EXPECT_EQ(build_cell_check(w, bodies, {8, 4, 5}, 3), BuildCheck::OK) << "the builder's own feet";
}

TEST(Build, CellsInsideABodyAreTaken) {
    Players ps;
    // Bodies standing on a floor whose top face is at height 4 (pos y 5.25).
    ps.slot[3] = standing_player({100.5F, 5.25F, 100.5F});
    ps.slot[4] = standing_player({200.2F, 5.25F, 100.5F});
    ps.slot[4].input_keys = INPUT_CROUCH;
    ps.slot[4].pos.y = 4.35F;
    ps.slot[5] = standing_player({300.5F, 5.25F, 100.5F});
    ps.slot[5].alive = 0;
    struct Case {
        const char* name;
        int32_t x, y, z;
        bool taken;
    };
    const Case cases[] = {
        {"the feet's cell", 100, 4, 100, true},
        {"the head's cell", 100, 6, 100, true},
        {"above the head", 100, 7, 100, false},
        {"the ground it stands on", 100, 3, 100, false},
        {"beside it", 101, 5, 100, false},
        {"a crouched body's side cell", 199, 4, 100, true},
        {"a crouched head's cell", 200, 5, 100, true},
        {"above a crouched head", 200, 6, 100, false},
        {"a dead body", 300, 5, 100, false},
    };
    for(const Case& c : cases)
        EXPECT_EQ(build_cell_occupied(ps, {c.x, c.y, c.z}), c.taken) << c.name;
    EXPECT_FALSE(build_cell_occupied(ps, {100, 4, 100}, 3)) << "the builder's own feet";
}

TEST(Build, PlacingSpendsABlockAndWaits) {
    Player p;
    p.held_tool = TOOL_BLOCK;
    p.input_buttons = BUTTON_PRIMARY;
    // Long past, so that a recently lowered item does not hold up the first placement.
    p.item_lower_time = -10.0F;
    ToolStock s{2, 0, 0, 0};
    const Vec3 camera{10.5F, 8.2F, 10.5F};
    const Cell target{11, 7, 10};
    ASSERT_TRUE(build_place(p, s, target, camera, 5.0F, false).has_value());
    EXPECT_EQ(s.blocks, 1);
    EXPECT_EQ(p.last_use_time, 5.0F);
    // Only 0.3 s after the placement at 5.0, whereas 5.6 is late enough.
    EXPECT_FALSE(build_place(p, s, target, camera, 5.3F, false)); // cool-down
    EXPECT_FALSE(build_place(p, s, target, camera, 5.6F, true));  // menu open
    // Same time as the refused call above, so the open menu was the sole reason there, and that
    // refusal did not start a new cool-down.
    EXPECT_TRUE(build_place(p, s, target, camera, 5.6F, false));
    // 0.6 s after the last placement the cool-down is over, which leaves the empty stock as the
    // reason.
    EXPECT_FALSE(build_place(p, s, target, camera, 6.2F, false)); // no blocks left
    EXPECT_EQ(s.blocks, 0);
}

TEST(Build, LinesCountLikeTheMapAndShowTheExcessInRed) {
    Player p;
    p.held_tool = TOOL_BLOCK;
    const Vec3 camera{10.5F, 8.2F, 10.5F};
    const Cell a{12, 6, 10}, b{12, 6, 13};
    const int32_t n = build_line_count(a, b);
    // Game height y becomes store depth 63 - y, here 63 - 6 = 57, and game z takes the place of
    // store y. The line runs from z 10 to 13 with both ends counted, which makes 4 cells.
    EXPECT_EQ(n, map_block_line(12, 10, 57, 12, 13, 57, nullptr));
    EXPECT_EQ(n, 4);
    const Cell diag_end{13, 7, 12};
    // On a line that changes in three axes, the count and the listed cells must still agree,
    // because the stock is charged by the count while the cursor shows the cells.
    EXPECT_EQ(build_line_cells(a, diag_end).size(), static_cast<size_t>(build_line_count(a, diag_end)));
    EXPECT_EQ(build_line_cells(a, diag_end).front(), a);
    EXPECT_EQ(build_line_cells(a, diag_end).back(), diag_end);

    BlockLine line;
    ASSERT_TRUE(build_line_press(line, p, a, camera, 1.0F));
    // With 3 blocks held and 4 cells in the line, the first three cells are normal and the fourth
    // is red.
    const auto cursor = build_cursor_cells(line, true, b, 3);
    ASSERT_EQ(cursor.size(), 4u);
    EXPECT_FALSE(cursor[2].red);
    EXPECT_TRUE(cursor[3].red);
    EXPECT_EQ(build_cursor_cells(line, false, b, 0).size(), 1u); // not dragging: the target alone

    ToolStock s{3, 0, 0, 0};
    // A line that costs more than the stock is refused whole and not shortened. The release still
    // ends the drag and sets the last use time, so the cool-down runs from here.
    EXPECT_FALSE(build_line_release(line, p, s, b, camera, 2.0F)); // longer than the blocks held
    EXPECT_EQ(s.blocks, 3);
    EXPECT_EQ(p.last_use_time, 2.0F);
    EXPECT_FALSE(line.dragging);
    s.blocks = 10;
    // 0.6 s after the refused release, so the cool-down has passed.
    ASSERT_TRUE(build_line_press(line, p, a, camera, 2.6F));
    const auto sent = build_line_release(line, p, s, b, camera, 3.0F);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->count, 4);
    // The 4 cells of the line are charged at once: 10 - 4 = 6.
    EXPECT_EQ(s.blocks, 6);
    EXPECT_FALSE(build_line_press(line, p, Cell{12, 6, 20}, camera, 4.0F)); // out of reach
}

// Sets up player 0 with a spade, looking along +x at a single block whose near face is 1.5 cells
// away. The view point at 6.35 falls into height 6, the block's own height. The use times lie far
// in the past so that the first swing is not held back.
Players spade_world(TestWorld& w) {
    Players ps;
    Player& p = ps.slot[0];
    p.connected = p.alive = 1;
    p.team = 0;
    p.held_tool = TOOL_SPADE;
    p.pos = p.eye = {10.5F, 5.25F, 10.5F}; // view point at 6.35
    p.orientation = {1, 0, 0};
    p.last_use_time = -10.0F;
    p.item_use_time = -10.0F;
    w.set(12, 6, 10);
    return ps;
}

TEST(Spade, SwingsAgainstBlocksPlayersAndAir) {
    struct Case {
        const char* name;
        Vec3 dir;
        SpadeAction action;
    };
    const Case cases[] = {
        {"block ahead", {1, 0, 0}, SpadeAction::HIT_BLOCK},
        {"air", {-1, 0, 0}, SpadeAction::WOOSH},
        {"player", {0, 0, 1}, SpadeAction::HIT_PLAYER},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld w(63); // only the water layer: a block at height 0 is never hit
        Players ps = spade_world(w);
        Player& victim = ps.slot[4];
        // Copies the connected, living player and then changes what must differ: the other team, a
        // place 1.5 cells away along +z, and a view back towards the striker.
        victim = ps.slot[0];
        victim.team = 1;
        victim.pos = victim.eye = {10.5F, 5.25F, 12.0F};
        victim.orientation = {0, 0, -1};
        // spade_world does not set the smoothed orientation, so it has to be brought in line with
        // the new one here.
        victim.orientation_smooth = victim.orientation;
        // Set after the victim was copied, so the victim does not hold the button as well.
        ps.slot[0].input_buttons = BUTTON_PRIMARY;
        const SpadeResult r = spade_update(ps, 0, w, c.dir, 1.0F);
        EXPECT_EQ(r.action, c.action);
        // The swing is recorded in the same way whether it meets a block, a player or nothing.
        EXPECT_EQ(ps.slot[0].item_use_kind, 1);
        EXPECT_EQ(spade_update(ps, 0, w, c.dir, 1.1F).action, SpadeAction::NONE); // 0.2 s between strikes
    }
    TestWorld w(63);
    Players ps = spade_world(w);
    ps.slot[0].input_buttons = BUTTON_PRIMARY;
    // A floor depth of 63 is game height 0. Those cells are solid, yet a swing straight down
    // counts as a miss.
    EXPECT_EQ(spade_update(ps, 0, w, {0, -1, 0}, 1.0F).action, SpadeAction::WOOSH); // the height-0 floor
}

TEST(Spade, HeavySwingWindsUpFirst) {
    TestWorld w(63);
    Players ps = spade_world(w);
    Player& p = ps.slot[0];
    p.input_buttons = BUTTON_SECONDARY;
    EXPECT_EQ(spade_update(ps, 0, w, {1, 0, 0}, 1.0F).action, SpadeAction::NONE); // wind-up
    EXPECT_EQ(p.item_use_active, 1);
    EXPECT_EQ(spade_update(ps, 0, w, {1, 0, 0}, 1.5F).action, SpadeAction::NONE);
    // 1.1 s after the button went down the wind-up is complete and the strike lands; at 0.5 s it
    // had not.
    EXPECT_EQ(spade_update(ps, 0, w, {1, 0, 0}, 2.1F).action, SpadeAction::DIG_THREE);
    p.input_buttons = 0;
    // Letting go needs one more update to take effect, and that update clears the active flag and
    // the start time.
    spade_update(ps, 0, w, {1, 0, 0}, 2.2F);
    EXPECT_EQ(p.item_use_active, 0);
    EXPECT_EQ(p.item_use_time, 0.0F);
}

TEST(Palette, ColoursAndKeys) {
    // The first argument runs along a row of the palette and the second picks the row; row 0 holds
    // the greys.
    EXPECT_EQ(palette_color(3, 0), (Rgb{111, 111, 111}));
    EXPECT_EQ(palette_color(0, 1), (Rgb{31, 0, 0}));
    EXPECT_EQ(palette_color(7, 1), (Rgb{255, 223, 223}));
    struct Case {
        Rgb from;
        PaletteKey key;
        Rgb to;
    };
    // Steps wrap round at the edges: left from column 0 leads to column 7, up from row 0 to row 7,
    // and down from row 7 to row 0. A colour that is not in the palette goes to the grey at column
    // 3, row 0, whichever neighbour the key would have meant.
    const Case cases[] = {
        {{1, 2, 3}, PaletteKey::UP, {111, 111, 111}}, // not in the palette: grey
        {{111, 111, 111}, PaletteKey::RIGHT, palette_color(4, 0)},
        {palette_color(0, 2), PaletteKey::LEFT, palette_color(7, 2)},
        {palette_color(5, 0), PaletteKey::UP, palette_color(5, 7)},
        {palette_color(5, 7), PaletteKey::DOWN, palette_color(5, 0)},
    };
    for(const Case& c : cases)
        EXPECT_EQ(palette_step(c.from, c.key), c.to);
}

TEST(Sampling, BlockPlayerAndFogInGameOrder) {
    // Through the real map store, whose colours keep blue lowest.
    Map map;
    ASSERT_EQ(mapstore_create(map, 512, 512, 64, nullptr, 0), 1);
    // The store takes x, then game z, then the depth 63 - height, so this is the cell the hit
    // below names as (20, 10, 30).
    mapstore_set(map, 20, 30, 63 - 10, 0x112233); // red 0x11, green 0x22, blue 0x33
    const MapWorld w(map);
    BlockDamageTable t;
    Players ps;
    HitResult hit;
    hit.type = HIT_BLOCK;
    hit.position = {20, 10, 30};
    EXPECT_EQ(build_sample_color(hit, w, t, ps, {}), (Rgb{0x11, 0x22, 0x33}));
    block_damage_add(t, {20, 10, 30}, 100, 1.0F);
    // At full damage each channel is divided by four in whole numbers: 17, 34 and 51 become 4, 8
    // and 12.
    EXPECT_EQ(build_sample_color(hit, w, t, ps, {}), (Rgb{0x11 / 4, 0x22 / 4, 0x33 / 4})); // a quarter
    // The position still names the damaged block, so the result shows that a player hit takes the
    // colour from the player's slot alone.
    hit.type = HIT_PLAYER;
    hit.player_id = 5;
    ps.slot[5].block_color[0] = 9;
    ps.slot[5].block_color[1] = 8;
    ps.slot[5].block_color[2] = 7;
    EXPECT_EQ(build_sample_color(hit, w, t, ps, {}), (Rgb{9, 8, 7}));
    hit.type = HIT_NOTHING;
    // With nothing hit, the fog colour is scaled to bytes and cut off, not rounded: 0.5 * 255 =
    // 127.5 gives 127.
    EXPECT_EQ(build_sample_color(hit, w, t, ps, {0.5F, 1.0F, 0.0F}), (Rgb{127, 255, 0}));
    // The checks since the map was created are EXPECTs, so a failing one does not skip this call.
    mapstore_free(map);
}

} // namespace
