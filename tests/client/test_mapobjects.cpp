// SPDX-License-Identifier: GPL-3.0-or-later
// Map objects from the game state: which intel, tents and territory markers
// are placed, where, in which colour index, and who carries an intel.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "client/gamestate.h"
#include "client/mapobjects.h"

namespace {

// Baseline for the intel tests: both intels lie free and both tents have bases. Positions are in
// wire coordinates, and each differs so that a mix-up shows.
GameState ctf_state() {
    GameState s;
    s.mode = GAME_MODE_CTF;
    s.ctf.intel[0] = {0, 10, 20, 40};
    s.ctf.intel[1] = {0, 300, 200, 30};
    s.ctf.base[0] = {5, 6, 50};
    s.ctf.base[1] = {400, 410, 45};
    return s;
}

} // namespace

TEST(MapObjects, CaptureTheIntelPlacesFreeIntelsAndTentsWithBases) {
    struct Case {
        const char* name;
        // Bit i set means team i's intel is carried and so not placed: 1 hides intel 0, 3 hides
        // both.
        uint8_t intel_flags;
        bool base0_set;
        std::vector<std::pair<ModelId, int>> expected;
    };
    const Case cases[] = {
        {"all", 0, true, {{ModelId::Intel, 0}, {ModelId::Intel, 1}, {ModelId::Tent, 0}, {ModelId::Tent, 1}}},
        {"team 0's intel carried", 1, true, {{ModelId::Intel, 1}, {ModelId::Tent, 0}, {ModelId::Tent, 1}}},
        {"both carried, base 0 unset", 3, false, {{ModelId::Tent, 1}}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameState s = ctf_state();
        s.ctf.intel_flags = c.intel_flags;
        // A base at x 0, y 0 counts as unset even though its z is 50, so its tent is left out.
        if(!c.base0_set)
            s.ctf.base[0] = {0, 0, 50};
        std::vector<PartDraw> parts = mapobjects_parts(s);
        // Stops the test on a size mismatch, since the loop indexes expected by the position in
        // parts. Order counts too: intels before tents, team 0 first.
        ASSERT_EQ(parts.size(), c.expected.size());
        for(size_t i = 0; i < parts.size(); i++) {
            EXPECT_EQ(parts[i].model, c.expected[i].first) << i;
            EXPECT_EQ(parts[i].team, c.expected[i].second) << i;
        }
    }
    // Wire (x, y, z down) becomes game (x, 63 - z + 1, y).
    std::vector<PartDraw> parts = mapobjects_parts(ctf_state());
    // Column 3 holds the translation. Intel 0 at wire (10, 20, 40) gets height 63 - 40 + 1 = 24,
    // and its wire y of 20 becomes game z.
    EXPECT_FLOAT_EQ(parts[0].matrix[3][0], 10);
    EXPECT_FLOAT_EQ(parts[0].matrix[3][1], 24);
    EXPECT_FLOAT_EQ(parts[0].matrix[3][2], 20);
}

TEST(MapObjects, TerritoriesInTheirOwnersColourAndNoMoreThanTheSlots) {
    GameState s;
    s.mode = GAME_MODE_TC;
    s.tc.count = 3;
    // Fills all 16 slots although count is 3, so drawing past the count would show. Territory 0 at
    // x 0, y 0 is still placed, unlike a base there.
    for(uint8_t i = 0; i < 16; i++)
        s.tc.territories[i] = {float(i), float(i), 40, static_cast<uint8_t>(i % 3)};
    std::vector<PartDraw> parts = mapobjects_parts(s);
    ASSERT_EQ(parts.size(), 3u);
    for(size_t i = 0; i < 3; i++) {
        EXPECT_EQ(parts[i].model, ModelId::Tent);
        EXPECT_EQ(parts[i].team, int(i % 3)) << "index 2: neutral, drawn black";
    }
    s.tc.count = 255; // a count from the wire beyond the 16 slots
    EXPECT_EQ(mapobjects_parts(s).size(), 16u);
}

TEST(MapObjects, CarriedIntelBelongsToItsCarrierOnly) {
    GameState s = ctf_state();
    s.ctf.intel_flags = 2;
    s.ctf.intel[1].carrier = 7;
    // A lookup that ignored the flags would find intel 0 first and return 0 instead of 1.
    s.ctf.intel[0].carrier = 7; // not carried: the byte means nothing
    EXPECT_EQ(mapobjects_carried_intel(s, 7), 1);
    EXPECT_EQ(mapobjects_carried_intel(s, 8), -1);
    // The flags and carriers stay set, so the mode alone must give -1.
    s.mode = GAME_MODE_TC;
    EXPECT_EQ(mapobjects_carried_intel(s, 7), -1);
}
