// SPDX-License-Identifier: GPL-3.0-or-later
// Game constants: the frame conversions agree with the map's known corners and
// invert each other; the block rules keep the bottom layer and the floor's
// second layer where the server's rules keep them.
#include <gtest/gtest.h>

#include "base/constants.h"

namespace {

TEST(Frames, CellsMapGameToStoreAndBack) {
    struct Case {
        MapCell game, store;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 63}},      // game floor is the store's bottom layer
        {{0, 63, 0}, {0, 0, 0}},      // game top is store z 0
        {{511, 10, 3}, {511, 3, 53}}, // game z is store y
        {{7, 62, 511}, {7, 511, 1}},
    };
    for(const Case& c : cases) {
        const MapCell s = cell_game_to_store(c.game);
        EXPECT_EQ(s.x, c.store.x);
        EXPECT_EQ(s.y, c.store.y);
        EXPECT_EQ(s.z, c.store.z);
        const MapCell g = cell_store_to_game(c.store);
        EXPECT_EQ(g.x, c.game.x);
        EXPECT_EQ(g.y, c.game.y);
        EXPECT_EQ(g.z, c.game.z);
    }
    for(int32_t y = 0; y < MAP_DEPTH; y++)
        EXPECT_EQ(store_z_to_game_y(game_y_to_store_z(y)), y);
}

TEST(Frames, WirePointsAndColours) {
    const auto g = point_wire_to_game(100.5F, 200.25F, 60.0F);
    EXPECT_FLOAT_EQ(g[0], 100.5F);
    EXPECT_FLOAT_EQ(g[1], 3.0F);
    EXPECT_FLOAT_EQ(g[2], 200.25F);
    const auto w = point_game_to_wire(g[0], g[1], g[2]);
    EXPECT_FLOAT_EQ(w[0], 100.5F);
    EXPECT_FLOAT_EQ(w[1], 200.25F);
    EXPECT_FLOAT_EQ(w[2], 60.0F);
    EXPECT_EQ(color_game_to_store(0x00112233u), 0x00332211u);
    EXPECT_EQ(color_store_to_game(color_game_to_store(0x00ABCDEFu)), 0x00ABCDEFu);
    EXPECT_EQ(color_game_to_store(0xFF000000u), 0u) << "the top byte is not a colour channel";
}

TEST(BlockRules, EditableCellsAndTheThreeBlockDestroy) {
    struct Case {
        MapCell store;
        bool editable;
    } cases[] = {
        {{0, 0, 0}, true},    {{511, 511, 62}, true}, {{10, 10, 63}, false}, // bottom layer
        {{-1, 0, 10}, false}, {{512, 0, 10}, false},  {{0, 512, 10}, false}, {{0, -1, 10}, false}, {{0, 0, -1}, false},
    };
    for(const Case& c : cases)
        EXPECT_EQ(block_editable(c.store.x, c.store.y, c.store.z), c.editable)
            << c.store.x << "," << c.store.y << "," << c.store.z;
    EXPECT_TRUE(block_three_destroy_reaches(0));
    EXPECT_TRUE(block_three_destroy_reaches(61));
    EXPECT_FALSE(block_three_destroy_reaches(62)) << "the layer above the floor stays";
    EXPECT_FALSE(block_three_destroy_reaches(63));
    EXPECT_FALSE(block_three_destroy_reaches(-1));
}

TEST(AmmoRules, FullClipAndReservePerWeapon) {
    const uint8_t expected[][2] = {{10, 50}, {30, 120}, {6, 48}, {0, 0}};
    for(uint8_t w = 0; w < 4; w++) {
        EXPECT_EQ(weapon_full_clip(w), expected[w][0]) << int(w);
        EXPECT_EQ(weapon_full_reserve(w), expected[w][1]) << int(w);
    }
}

} // namespace
