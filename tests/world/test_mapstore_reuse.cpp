// SPDX-License-Identifier: GPL-3.0-or-later
// Map store reuse: creating a map over a record that holds an earlier one
// gives the same store as creating it in a fresh record; lists packed by a
// load stay apart however unevenly the map fills them, also under edits; a
// refused size over a held map leaves an empty, safe store.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "test_mapstore_fixtures.h"
#include "world/mapstore.h"

namespace {

constexpr uint32_t SIDE = 64;

uint32_t coloured(const void*, uint32_t x, uint32_t y, uint32_t z) {
    return 0x030000u * x + 0x500u * y + z;
}

// The same colours with the fourth byte files carry, as a read gives them back.
uint32_t coloured_as_read(const void* user, uint32_t x, uint32_t y, uint32_t z) {
    return coloured(user, x, y, z) | 0x7F000000u;
}

// The VXL bytes of a map whose column (x, y) is column(x, y).
template <class Column>
std::vector<uint64_t> columns_of(Column column) {
    std::vector<uint64_t> columns(SIDE * SIDE);
    for(uint32_t y = 0; y < SIDE; y++)
        for(uint32_t x = 0; x < SIDE; x++)
            columns[y * SIDE + x] = column(x, y);
    return columns;
}

template <class Column>
std::vector<uint8_t> vxl_of(Column column) {
    Map m;
    EXPECT_EQ(mapstore_create_columns(m, SIDE, SIDE, 64, columns_of(column), coloured, nullptr), 1);
    std::vector<uint8_t> bytes = mapstore_encode(m);
    mapstore_free(m);
    return bytes;
}

TEST(MapstoreReuse, ANewMapOverAnOldOneEqualsAFreshOne) {
    const std::vector<uint8_t> dense = vxl_of([](uint32_t, uint32_t) { return 0x5555555555555555ull; });
    const std::vector<uint8_t> hills = vxl_of([](uint32_t x, uint32_t y) { return ~0ull << ((x + 2 * y) % 50); });
    const std::vector<uint8_t> flat = vxl_of([](uint32_t, uint32_t) { return 1ull << 63; });
    const std::vector<const std::vector<uint8_t>*> sequence = {&dense, &hills, &flat, &dense, &hills};
    Map held;
    for(const auto* bytes : sequence) {
        ASSERT_EQ(mapstore_create(held, SIDE, SIDE, 64, std::span<const uint8_t>(*bytes)), 1);
        Map fresh;
        ASSERT_EQ(mapstore_create(fresh, SIDE, SIDE, 64, std::span<const uint8_t>(*bytes)), 1);
        expect_same_store(fresh, held);
        EXPECT_EQ(mapstore_encode(held), *bytes);
        mapstore_free(fresh);
    }
    // A truncated file over a held map: the unread columns are solid without colours.
    const std::span<const uint8_t> half(hills.data(), hills.size() / 2);
    Map fresh;
    EXPECT_EQ(mapstore_create(held, SIDE, SIDE, 64, half), mapstore_create(fresh, SIDE, SIDE, 64, half));
    expect_same_store(fresh, held);
    mapstore_free(fresh);
    mapstore_free(held);
}

// Every other voxel solid: each exposed, the most entries a list can hold.
constexpr uint64_t DENSE = 0x5555555555555555ull;
constexpr uint64_t FLOOR = 1ull << 63;

TEST(MapstoreReuse, UnevenListsStayApartThroughLoadsAndEdits) {
    // Maps whose lists differ sharply from the list above them or beside them,
    // so that lists outgrow the room a load first gives them.
    struct Case {
        const char* name;
        uint64_t (*column)(uint32_t x, uint32_t y);
    };
    const Case cases[] = {
        {"flat band over dense bands", [](uint32_t, uint32_t y) { return y < 16 ? FLOOR : DENSE; }},
        {"dense band over flat bands", [](uint32_t, uint32_t y) { return y < 16 ? DENSE : FLOOR; }},
        {"one dense list per band", [](uint32_t x, uint32_t y) { return (x >> 4) == (y >> 4) % 4 ? DENSE : FLOOR; }},
        {"dense last row", [](uint32_t, uint32_t y) { return y == SIDE - 1 ? DENSE : FLOOR; }},
        {"dense everywhere", [](uint32_t, uint32_t) { return DENSE; }},
    };
    Map held;
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Map built; // the same content built column by column, each list in its own array
        ASSERT_EQ(mapstore_create_columns(built, SIDE, SIDE, 64, columns_of(c.column), coloured_as_read, nullptr), 1);
        const std::vector<uint8_t> bytes = mapstore_encode(built);
        ASSERT_EQ(mapstore_create(held, SIDE, SIDE, 64, std::span<const uint8_t>(bytes)), 1);
        expect_same_store(built, held);
        // Edits that grow and shrink lists packed next to each other.
        for(Map* m : {&built, &held}) {
            for(int32_t y = 14; y < 19; y++)
                for(int32_t x = 0; x < int32_t{SIDE}; x++)
                    mapstore_set(*m, x, y, 1 + (x & 1), 0x123456);
            for(int32_t x = 14; x < 19; x++)
                for(int32_t z = 30; z < 64; z++)
                    mapstore_remove(*m, x, 40, z);
        }
        expect_same_store(built, held);
        EXPECT_EQ(mapstore_encode(held), mapstore_encode(built));
        mapstore_free(built);
    }
    mapstore_free(held);
}

TEST(MapstoreReuse, RefusedSizeOverAHeldMapLeavesAnEmptyStore) {
    const std::vector<uint8_t> hills = vxl_of([](uint32_t x, uint32_t y) { return ~0ull << ((x + y) % 40); });
    Map held;
    ASSERT_EQ(mapstore_create(held, SIDE, SIDE, 64, std::span<const uint8_t>(hills)), 1);
    EXPECT_EQ(mapstore_create(held, 0, SIDE, 64, std::span<const uint8_t>(hills)), 0);
    EXPECT_TRUE(held.geometry.empty());
    EXPECT_TRUE(held.color_lists.empty());
    EXPECT_TRUE(mapstore_is_solid(held, 3, 3, 30)); // an empty store answers without reading
    EXPECT_EQ(mapstore_get_color(held, 3, 3, 30), 0u);
}

} // namespace
