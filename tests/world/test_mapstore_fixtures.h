// SPDX-License-Identifier: GPL-3.0-or-later
// Small maps and VXL byte strings built in code for the map-store tests, and
// checks of the store's colour-entry invariant.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "world/mapstore.h"

// Owns a Map for one test.
struct StoreMap {
    Map map;
    StoreMap() = default;
    // The flat map of the given size (one floor layer at z = depth-1).
    StoreMap(uint32_t w, uint32_t h, uint32_t d) { mapstore_create(map, w, h, d, nullptr, 0); }
    ~StoreMap() { mapstore_free(map); }
    StoreMap(const StoreMap&) = delete;
    StoreMap& operator=(const StoreMap&) = delete;
    int load(uint32_t w, uint32_t h, uint32_t d, const std::vector<uint8_t>& bytes) {
        mapstore_free(map);
        return mapstore_create(map, w, h, d, std::span<const uint8_t>(bytes));
    }
};

// The same size, solid bits and entries, list by list, colours compared
// under `color_mask` (a map read back from a file it wrote matches in the low
// 24 bits: the writer sets the fourth byte). Stops at the first difference.
inline void expect_same_store(const Map& a, const Map& b, uint32_t color_mask = 0xFFFFFFFFu) {
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    ASSERT_EQ(a.geometry, b.geometry);
    ASSERT_EQ(a.color_lists.size(), b.color_lists.size());
    for(size_t i = 0; i < a.color_lists.size(); i++) {
        const MapColorList& la = a.color_lists[i];
        const MapColorList& lb = b.color_lists[i];
        ASSERT_EQ(la.count, lb.count) << "list " << i;
        for(int32_t k = 0; k < la.count; k++) {
            ASSERT_EQ(la.entries[k].key, lb.entries[k].key) << "list " << i << " entry " << k;
            ASSERT_EQ(la.entries[k].color & color_mask, lb.entries[k].color & color_mask)
                << "list " << i << " entry " << k;
        }
    }
}

// The entry of voxel (x, y, z) (in-range coordinates), or nullptr.
inline const MapColorEntry* store_entry(const Map& m, uint32_t x, uint32_t y, uint32_t z) {
    const MapColorList& list = m.color_lists[(y / 16) * ((m.width + 15) / 16) + x / 16];
    uint32_t key = y << 20 | x << 8 | z;
    for(int32_t i = 0; i < list.count; i++)
        if(list.entries[i].key == key)
            return &list.entries[i];
    return nullptr;
}

// Every exposed solid voxel has exactly one entry, no other voxel has one, and
// every list is sorted by key. Walks each list alongside its area in key order.
inline void expect_store_invariant(const Map& m) {
    const uint32_t lists_x = (m.width + 15) / 16;
    for(uint32_t ay = 0; ay < (m.height + 15) / 16; ay++)
        for(uint32_t ax = 0; ax < lists_x; ax++) {
            const MapColorList& list = m.color_lists[ay * lists_x + ax];
            int32_t i = 0;
            for(uint32_t y = ay * 16; y < std::min(ay * 16 + 16, m.height); y++)
                for(uint32_t x = ax * 16; x < std::min(ax * 16 + 16, m.width); x++)
                    for(uint32_t z = 0; z < m.depth; z++) {
                        int32_t sx = static_cast<int32_t>(x), sy = static_cast<int32_t>(y),
                                sz = static_cast<int32_t>(z);
                        bool want = mapstore_is_solid(m, sx, sy, sz) && mapstore_is_exposed(m, sx, sy, sz);
                        bool has = i < list.count && list.entries[i].key == (y << 20 | x << 8 | z);
                        if(has)
                            i++;
                        if(want != has) {
                            ADD_FAILURE() << "voxel (" << x << ", " << y << ", " << z << ") "
                                          << (want ? "lacks an entry" : "has a stray or misplaced entry");
                            return;
                        }
                    }
            EXPECT_EQ(i, list.count) << "entries out of order or outside the area of list " << ay * lists_x + ax;
        }
}

// Appends one span: header N, S, E, A and the given colours.
inline void vxl_span(std::vector<uint8_t>& out, uint8_t n, uint8_t s, uint8_t e, uint8_t a,
                     std::initializer_list<uint32_t> colors = {}) {
    out.insert(out.end(), {n, s, e, a});
    for(uint32_t c : colors)
        out.insert(out.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
                               static_cast<uint8_t>(c >> 24)});
}

// A small map with an irregular shape: the flat floor, terraces, an arch (so
// some columns have several spans and bottom colours) and a pit.
inline void store_build_sample(Map& m) {
    for(int32_t y = 0; y < static_cast<int32_t>(m.height); y++)
        for(int32_t x = 0; x < static_cast<int32_t>(m.width); x++) {
            int32_t top = static_cast<int32_t>(m.depth) - 1 - ((x * 7 + y * 3) % 5);
            for(int32_t z = top; z < static_cast<int32_t>(m.depth); z++)
                mapstore_set(m, x, y, z, 0x101010u * static_cast<uint32_t>(1 + (x + y + z) % 15));
        }
    for(int32_t x = 2; x < 9; x++)
        mapstore_set(m, x, 5, 1, 0xA05020);
    mapstore_set(m, 2, 5, 2, 0xA05020);
    mapstore_set(m, 8, 5, 2, 0xA05020);
    mapstore_remove(m, 4, 9, static_cast<int32_t>(m.depth) - 1);
}
