// SPDX-License-Identifier: GPL-3.0-or-later
// Map store internals shared by the store and its VXL codec: bit addressing,
// coordinate wrap, colour-list access and the column bit masks.
#pragma once

#include "base/log.h"
#include "world/mapstore.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

inline constexpr uint32_t MAPSTORE_MAX_SIDE = 4096; // keys give x and y 12 bits
inline constexpr uint32_t MAPSTORE_MAX_DEPTH = 64;  // one column fits a 64-bit mask
// A list array up to this many entries is kept for the next map; larger ones
// (a dense map's) are given back.
inline constexpr uint32_t MAPSTORE_LIST_REUSE_MAX = 8 * MAPSTORE_LIST_CAPACITY;

// v modulo size, for any signed v.
inline uint32_t mapstore_wrap(int32_t v, uint32_t size) {
    if(static_cast<uint32_t>(v) < size)
        return static_cast<uint32_t>(v);
    int64_t m = static_cast<int64_t>(v) % static_cast<int64_t>(size);
    return static_cast<uint32_t>(m < 0 ? m + size : m);
}

inline bool mapstore_in_range(const Map& map, int32_t x, int32_t y, int32_t z) {
    return x >= 0 && y >= 0 && z >= 0 && static_cast<uint32_t>(x) < map.width &&
           static_cast<uint32_t>(y) < map.height && static_cast<uint32_t>(z) < map.depth;
}

inline uint32_t mapstore_key(uint32_t x, uint32_t y, uint32_t z) {
    return y << 20 | x << 8 | z;
}

inline size_t mapstore_bit_index(const Map& map, uint32_t x, uint32_t y, uint32_t z) {
    return z + static_cast<size_t>(map.depth) * (x + static_cast<size_t>(y) * map.width);
}

inline bool mapstore_bit_get(const MapWords& g, size_t bit) {
    return (g[bit >> 5] >> (bit & 31)) & 1u;
}
inline void mapstore_bit_set(MapWords& g, size_t bit) {
    g[bit >> 5] |= 1u << (bit & 31);
}
inline void mapstore_bit_clear(MapWords& g, size_t bit) {
    g[bit >> 5] &= ~(1u << (bit & 31));
}

// Solid bit of an in-range voxel.
inline bool mapstore_solid_bit(const Map& map, uint32_t x, uint32_t y, uint32_t z) {
    return mapstore_bit_get(map.geometry, mapstore_bit_index(map, x, y, z));
}

inline MapColorList& mapstore_list_of(Map& map, uint32_t x, uint32_t y) {
    return map.color_lists[(y >> 4) * ((map.width + 15) >> 4) + (x >> 4)];
}
inline const MapColorList& mapstore_list_of(const Map& map, uint32_t x, uint32_t y) {
    return map.color_lists[(y >> 4) * ((map.width + 15) >> 4) + (x >> 4)];
}

inline uint64_t mapstore_depth_mask(uint32_t depth) {
    return depth >= 64 ? ~0ull : (1ull << depth) - 1;
}

// The `count` (<= 64) bits starting at bit `bit`, bit 0 of the result first.
inline uint64_t mapstore_bits_load(const uint32_t* words, size_t word_count, size_t bit, uint32_t count) {
    size_t w = bit >> 5;
    unsigned shift = bit & 31;
    if(shift == 0 && count == 64)
        return words[w] | static_cast<uint64_t>(words[w + 1]) << 32;
    uint64_t v = words[w] >> shift;
    unsigned got = 32 - shift;
    for(size_t i = w + 1; got < count && i < word_count; i++, got += 32)
        v |= static_cast<uint64_t>(words[i]) << got;
    return v & mapstore_depth_mask(count);
}

// Column (x, y) of the map as a mask: bit z set when voxel z is solid.
inline uint64_t mapstore_column_bits(const Map& map, uint32_t x, uint32_t y) {
    return mapstore_bits_load(map.geometry.data(), map.geometry.size(), mapstore_bit_index(map, x, y, 0), map.depth);
}

// Copies `count` bits from src (starting at src_bit) to dst (at dst_bit, whose
// bits there are zero).
inline void mapstore_bits_copy(uint32_t* dst, size_t dst_bit, const uint32_t* src, size_t src_bit, size_t count) {
    if((dst_bit & 31) == 0 && (src_bit & 31) == 0) {
        size_t whole = count >> 5;
        std::copy(src + (src_bit >> 5), src + (src_bit >> 5) + whole, dst + (dst_bit >> 5));
        dst_bit += whole * 32;
        src_bit += whole * 32;
        count &= 31;
    }
    for(size_t i = 0; i < count; i++, dst_bit++, src_bit++)
        if((src[src_bit >> 5] >> (src_bit & 31)) & 1u)
            dst[dst_bit >> 5] |= 1u << (dst_bit & 31);
}

// Exposure of an in-range voxel from its six neighbours (its own bit not read).
bool mapstore_exposed_at(const Map& map, uint32_t x, uint32_t y, uint32_t z);

// How a freshly sized map starts.
enum class MapStart {
    Air,   // bitmap all air; each list its own array of MAPSTORE_LIST_CAPACITY (or its earlier one)
    Solid, // bitmap all solid; lists as for Air
    // For the VXL reader: lists empty without storage (the reader carves them
    // from the arena); the bitmap all solid, or left unset at depth 64, where
    // the reader stores every column whole.
    VxlRead,
};

// Sizes the map, its lists and its bitmap as `start` says. False (with a log
// line) for an unsupported size.
bool mapstore_allocate(Map& map, uint32_t width, uint32_t height, uint32_t depth, MapStart start);

// Readies the arena to hand out up to `entries` entries from its start: the
// mapping is kept when large enough and not far too large. False when no
// mapping can be made (lists then take their own arrays).
bool mapstore_arena_reset(MapArena& arena, size_t entries);
// `count` entries from the arena's top, or nullptr when it has no room.
MapColorEntry* mapstore_arena_take(MapArena& arena, size_t count);
// After a load: gives back the pages an earlier, larger load touched past this one's.
void mapstore_arena_trim(MapArena& arena);
void mapstore_arena_release(MapArena& arena);
// Gives the list a new own array of `capacity` slots, keeping its entries.
void mapstore_list_reallocate(MapColorList& list, uint32_t capacity);
// Room for `extra` more entries while a load fills the list: extended in place
// when the list ends at the arena's top, else moved to the top (doubling),
// else into an own array.
void mapstore_list_grow(MapArena& arena, MapColorList& list, uint32_t extra);

// Appends without searching (the caller supplies keys in increasing order).
void mapstore_list_append(MapColorList& list, uint32_t key, uint32_t color);
const MapColorEntry* mapstore_list_find(const MapColorList& list, uint32_t key);
// Stores a colour unless the voxel is solid and hidden (x, y wrap; z out of range ignored).
void mapstore_list_insert(Map& map, int32_t x, int32_t y, int32_t z, uint32_t color);
// Forgets the colour of a solid voxel.
void mapstore_list_delete(Map& map, int32_t x, int32_t y, int32_t z);

// Reads VXL columns into a freshly allocated all-solid map, a large
// depth-64 map in bands on up to `threads` threads; 1 or 0.
int mapstore_read_vxl(Map& map, std::span<const uint8_t> bytes, unsigned threads);
