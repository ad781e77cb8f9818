// SPDX-License-Identifier: GPL-3.0-or-later
// VXL column codec of the map store: the bounds-checked reader with its edge
// fix-up, the column encoder and the streaming file writer.
//
// A file is the columns in order y (outer), x (inner); a column is a chain of
// spans, each a 4-byte header (N, S, E, A) followed by colours (blue, green,
// red, fourth byte): the top run z = S..E, then for N > 0 the bottom colours
// that sit directly above the next span's air start.
#include "base/file.h"
#include "world/mapstore_internal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---- reader ------------------------------------------------------------------

namespace {

inline uint32_t load_color(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr(std::endian::native == std::endian::big)
        v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    return v;
}

// Clears the air bits of a column whose bits do not fill whole words (bit z
// of `air` for voxel z).
inline void clear_column_air(uint32_t* words, size_t column_bit, uint64_t air) {
    while(air) {
        int z = std::countr_zero(air);
        air &= air - 1;
        size_t bit = column_bit + static_cast<size_t>(z);
        words[bit >> 5] &= ~(1u << (bit & 31));
    }
}

// Slots a list keeps free beyond one column's `depth` entries: a run copy may
// write up to this many entries past the run's end.
constexpr uint32_t RUN_SLACK = 4;

// Writes the entries of a span's colours: `top` with keys top_key, top_key + 1,
// ..., then `count` - `top` with keys bottom_key, bottom_key + 1, ... The two
// runs' colours are adjacent in the file, so one copy covers both. With `wide`
// the copy goes four entries at a time and always at least once: the caller
// lets it read 16 bytes at colors + 4i for each such block and write the
// blocks' entries (at most RUN_SLACK past the run's end). Runs are short, so
// one block usually covers a span and the loop exit is well predicted.
inline void put_span(MapColorEntry* out, uint32_t top_key, int top, uint32_t bottom_key, const uint8_t* colors,
                     int count, bool wide) {
    // Keys past the top run jump by `skip`: key i is top_key + i, plus skip when i >= top.
    const uint32_t skip = bottom_key - top_key - static_cast<uint32_t>(top);
#if defined(__SSE2__)
    if(wide) {
        __m128i index = _mm_setr_epi32(0, 1, 2, 3);
        const __m128i last_top = _mm_set1_epi32(top - 1);
        const __m128i first = _mm_set1_epi32(static_cast<int>(top_key));
        const __m128i jump = _mm_set1_epi32(static_cast<int>(skip));
        int i = 0;
        do {
            const __m128i below = _mm_and_si128(_mm_cmpgt_epi32(index, last_top), jump);
            const __m128i k = _mm_add_epi32(_mm_add_epi32(first, index), below);
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + 4 * i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi32(k, c));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 2), _mm_unpackhi_epi32(k, c));
            index = _mm_add_epi32(index, _mm_set1_epi32(4));
            i += 4;
        } while(i < count);
        return;
    }
#else
    (void)wide;
#endif
    for(int i = 0; i < count; i++)
        out[i] = {top_key + static_cast<uint32_t>(i) + (i >= top ? skip : 0u), load_color(colors + 4 * i)};
}

// Bits 0..k-1 set, for k = 0..64: bits lo..hi-1 of a column are LOW_BITS[hi] & ~LOW_BITS[lo].
constexpr std::array<uint64_t, 65> LOW_BITS = [] {
    std::array<uint64_t, 65> t{};
    for(int k = 0; k < 64; k++)
        t[k] = (1ull << k) - 1;
    t[64] = ~0ull;
    return t;
}();

// Reads one column from `p` (bytes up to `end`), advancing `p` and `out`
// (which has room for `depth` + RUN_SLACK entries) and setting `air` to the
// column's air. Returns false when the column is cut short or malformed; `p`
// then stays at the failing span. Spans are checked before any of their
// content is applied, and spans read before a failure keep their effect.
//
// Checks beyond the byte lengths keep every colour on a solid voxel and keep
// keys strictly increasing (the lists stay sorted without searching, and a
// column adds at most `depth` entries). With `covered` the lowest z that a
// later air run or colour of the column may touch (0 at the start):
// - the top run S..E lies inside the column (E < depth, E + 1 >= S) and the
//   air start A is at most `depth`;
// - a non-empty air run A..S-1 starts at or below `covered`: min(S, covered) <= A;
// - a non-empty top run starts at or below `covered`: min(E + 1, covered) <= S;
//   then `covered` becomes max(covered, E + 1);
// - the next span's air start A' is at most `depth`, and bottom colours
//   (z = A' - count .. A' - 1) start at or below `covered`; then `covered` = A'.
// Always inlined into its readers: as a call it would hand `air` back
// through memory once per column.
template <int Depth>
[[gnu::always_inline]] inline bool read_column(const uint8_t*& p, const uint8_t* end, int depth_in, uint32_t key_base,
                                               MapColorEntry*& out, uint64_t& air) {
    const int depth = Depth ? Depth : depth_in;
    const uint8_t* at = p;
    MapColorEntry* put = out;
    uint64_t mask = 0;
    int covered = 0;
    bool ok = false;
    for(;;) { // at <= end throughout
        const size_t left = static_cast<size_t>(end - at);
        if(left < 4)
            break;
        const int n = at[0], s = at[1], e1 = at[2] + 1, a = at[3];
        if(e1 > depth || e1 < s || a > depth)
            break; // the top run or the air start runs past the column
        if(std::min(s, covered) > a || std::min(e1, covered) > s)
            break; // air or the top run reaches voxels earlier spans coloured
        const int top = e1 - s;
        const uint8_t* colors = at + 4;
        const uint32_t key = key_base | static_cast<uint32_t>(s);
        if(n == 0) { // the last span: header and top colours only
            const size_t length = 4 + 4 * static_cast<size_t>(top);
            if(left < length)
                break;
            put_span(put, key, top, key, colors, top, left >= length + 16);
            put += top;
            mask |= LOW_BITS[s] & ~LOW_BITS[a];
            at += length;
            ok = true;
            break;
        }
        const int bottom = n - 1 - top;
        const size_t length = 4 * static_cast<size_t>(n);
        if(bottom < 0 || left < length + 4)
            break; // too short for its own top run, or no next header
        covered = std::max(covered, e1);
        const int next_air = at[length + 3];
        const int bottom_start = next_air - bottom;
        if(next_air > depth || (bottom > 0 && bottom_start < covered))
            break; // air past the column, or bottom colours above what is already covered
        // Bottom colours follow the top colours. With none the copy still
        // runs (its entries are not kept) and `covered` stays.
        put_span(put, key, top, key_base | static_cast<uint32_t>(bottom_start), colors, n - 1, left >= length + 16);
        put += n - 1;
        covered = bottom > 0 ? next_air : covered;
        mask |= LOW_BITS[s] & ~LOW_BITS[a];
        at += length;
    }
    p = at;
    out = put;
    air = mask;
    return ok;
}

// Index of the first entry of `list` whose key is not below `key`.
inline int32_t list_lower_bound(const MapColorList& list, uint32_t key) {
    const MapColorEntry* begin = list.entries;
    const MapColorEntry* it =
        std::lower_bound(begin, begin + list.count, key, [](const MapColorEntry& e, uint32_t k) { return e.key < k; });
    return static_cast<int32_t>(it - begin);
}

// The voxels of column (x, y) that must carry an entry for the edge fix-up:
// solid there and air in a column facing it across a map edge (files need
// not follow the wrap-around exposure rule; such a voxel is exposed through
// its partner, so it always keeps the entry). 0 away from the edges.
uint64_t edge_want(const Map& map, uint32_t x, uint32_t y) {
    const uint32_t w = map.width - 1, h = map.height - 1;
    if(x != 0 && x != w && y != 0 && y != h)
        return 0;
    const uint64_t c = mapstore_column_bits(map, x, y);
    uint64_t want = 0;
    if(y == 0)
        want |= c & ~mapstore_column_bits(map, x, h);
    if(y == h)
        want |= c & ~mapstore_column_bits(map, x, 0);
    if(x == 0)
        want |= c & ~mapstore_column_bits(map, w, y);
    if(x == w)
        want |= c & ~mapstore_column_bits(map, 0, y);
    return want;
}

// One edge column of a list being fixed: its run of entries and the voxels it gains.
struct EdgeColumn {
    uint32_t key_base;
    int32_t first, last; // its entries are [first, last) of the list
    uint64_t add;        // voxels given the default colour
};

// Gives the edge columns of the list of area (ax, ay) the default colour
// where `edge_want` asks for an entry they lack, merging all of them into the
// list in one backward pass (each entry moves at most once).
void fix_edge_list(Map& map, uint32_t ax, uint32_t ay) {
    MapColorList& list = map.color_lists[static_cast<size_t>(ay) * ((map.width + 15) >> 4) + ax];
    std::array<EdgeColumn, 4 * 16> columns; // an area's edge columns, in key order
    size_t n = 0;
    int32_t added = 0;
    const uint32_t x1 = std::min(map.width, 16 * ax + 16), y1 = std::min(map.height, 16 * ay + 16);
    for(uint32_t y = 16 * ay; y < y1; y++) {
        for(uint32_t x = 16 * ax; x < x1; x++) {
            const uint64_t want = edge_want(map, x, y);
            if(!want)
                continue;
            EdgeColumn c{mapstore_key(x, y, 0), list_lower_bound(list, mapstore_key(x, y, 0)), 0, 0};
            uint64_t have = 0;
            for(c.last = c.first; c.last < list.count && (list.entries[c.last].key & ~0xFFu) == c.key_base; c.last++)
                have |= 1ull << (list.entries[c.last].key & 0xFFu);
            c.add = want & ~have;
            if(c.add) {
                columns[n++] = c;
                added += std::popcount(c.add);
            }
        }
    }
    if(added == 0)
        return;
    mapstore_list_grow(map.arena, list, static_cast<uint32_t>(added));
    MapColorEntry* const entries = list.entries;
    int32_t src = list.count, dst = list.count + added;
    for(size_t j = n; j-- > 0;) {
        const EdgeColumn& c = columns[j];
        const int32_t tail = src - c.last;
        dst -= tail;
        std::memmove(entries + dst, entries + c.last, static_cast<size_t>(tail) * sizeof(MapColorEntry));
        std::array<MapColorEntry, MAPSTORE_MAX_DEPTH> merged;
        int32_t m = 0, i = c.first;
        for(uint64_t rest = c.add; rest; rest &= rest - 1) {
            const uint32_t key = c.key_base | static_cast<uint32_t>(std::countr_zero(rest));
            while(i < c.last && entries[i].key < key)
                merged[m++] = entries[i++];
            merged[m++] = {key, MAPSTORE_DEFAULT_COLOR};
        }
        while(i < c.last)
            merged[m++] = entries[i++];
        dst -= m;
        std::memcpy(entries + dst, merged.data(), static_cast<size_t>(m) * sizeof(MapColorEntry));
        src = c.first;
    }
    list.count += added;
}

// The edge fix-up over every list that holds an edge column. What a column
// gains depends on solid bits only, so the lists can be fixed in any order.
void fix_edges(Map& map) {
    const uint32_t lists_x = (map.width + 15) >> 4, lists_y = (map.height + 15) >> 4;
    for(uint32_t ay = 0; ay < lists_y; ay++)
        for(uint32_t ax = 0; ax < lists_x; ax++)
            if(ay == 0 || ay + 1 == lists_y || ax == 0 || ax + 1 == lists_x)
                fix_edge_list(map, ax, ay);
}

// Entries the arena is readied for: every colour takes four bytes of the
// file, the edge fix-up adds at most one column's depth per edge pair, and
// the estimates and moves of growing lists take some more.
size_t arena_entries_for(const Map& map, size_t bytes, size_t column_room) {
    const size_t colors = bytes / 4 + static_cast<size_t>(map.width + map.height) * map.depth;
    return 4 * colors + map.color_lists.size() * 4 * column_room;
}

// Carves the lists of the band of rows starting at y from the arena, each
// sized for what the list above it held (or the file's average per list for
// the first band) with a margin; a list that outgrows it moves.
void carve_band(Map& map, uint32_t y, size_t average, size_t column_room) {
    const uint32_t lists_x = (map.width + 15) >> 4;
    MapColorList* const band = map.color_lists.data() + static_cast<size_t>(y >> 4) * lists_x;
    for(uint32_t i = 0; i < lists_x; i++) {
        const size_t above = y == 0 ? average : static_cast<size_t>((band - lists_x)[i].count);
        const size_t want = above + above / 8 + 2 * column_room;
        MapColorList& list = band[i];
        if(MapColorEntry* at = mapstore_arena_take(map.arena, want)) {
            list.entries = at;
            list.capacity = static_cast<uint32_t>(want);
        } else {
            mapstore_list_reallocate(list, static_cast<uint32_t>(want));
        }
    }
}

// Stores column (x, y) of a depth-64 map whole: its two words, solid where
// the column has no air.
inline void store_column_words(uint32_t* words, size_t column, uint64_t air) {
    words[2 * column] = ~static_cast<uint32_t>(air);
    words[2 * column + 1] = ~static_cast<uint32_t>(air >> 32);
}

// Reads the columns in file order into the lists and the bitmap (all solid,
// or at depth 64 unset: every column is stored whole, and after a failure the
// columns not reached are made solid). Returns the end of what was read, or
// nullptr after logging the first column that is cut short or malformed.
template <int Depth>
const uint8_t* read_columns(Map& map, std::span<const uint8_t> bytes) {
    // Everything the loop reads is copied to locals: the entry stores (32-bit
    // words) could otherwise alias the map's own fields and force reloads.
    const uint8_t* p = bytes.data();
    const uint8_t* const end = p + bytes.size();
    const uint32_t width = map.width, height = map.height;
    const int depth = Depth ? Depth : static_cast<int>(map.depth);
    const ptrdiff_t column_room = depth + RUN_SLACK; // entries a column may write
    const uint32_t lists_x = (width + 15) >> 4;
    MapColorList* const lists = map.color_lists.data();
    uint32_t* const words = map.geometry.data();
    const size_t cap = static_cast<size_t>(16 * 16) * static_cast<size_t>(depth);
    const size_t average = std::min(bytes.size() / 4 / map.color_lists.size(), cap);
    mapstore_arena_reset(map.arena, arena_entries_for(map, bytes.size(), static_cast<size_t>(column_room)));
    for(uint32_t y = 0; y < height; y++) {
        if((y & 15) == 0)
            carve_band(map, y, average, static_cast<size_t>(column_room));
        for(uint32_t x0 = 0; x0 < width; x0 += 16) {
            MapColorList& list = lists[(y >> 4) * lists_x + (x0 >> 4)];
            MapColorEntry* out = list.entries + list.count;
            MapColorEntry* room_end = list.entries + list.capacity;
            const uint32_t x1 = std::min(width, x0 + 16);
            for(uint32_t x = x0; x < x1; x++) {
                if(room_end - out < column_room) {
                    list.count = static_cast<int32_t>(out - list.entries);
                    mapstore_list_grow(map.arena, list, static_cast<uint32_t>(column_room));
                    out = list.entries + list.count;
                    room_end = list.entries + list.capacity;
                }
                uint64_t air;
                const bool ok = read_column<Depth>(p, end, depth, mapstore_key(x, y, 0), out, air);
                const size_t column = static_cast<size_t>(y) * width + x;
                if(depth == 64) // each column is a word pair, read once: store it whole
                    store_column_words(words, column, air);
                else
                    clear_column_air(words, column * static_cast<size_t>(depth), air);
                if(!ok) {
                    list.count = static_cast<int32_t>(out - list.entries);
                    if(depth == 64)
                        std::fill(words + 2 * (column + 1), words + map.geometry.size(), 0xFFFFFFFFu);
                    log_warn("map data is truncated or malformed at column (%u, %u), byte %zu of %zu", x, y,
                             static_cast<size_t>(p - bytes.data()), bytes.size());
                    return nullptr;
                }
            }
            list.count = static_cast<int32_t>(out - list.entries);
        }
    }
    return p;
}

// ---- the band reader ----------------------------------------------------------
//
// A depth-64 map of at least BAND_READ_MIN_BYTES is read in bands of 16 rows
// (one row of lists) on several threads. The calling thread walks the span
// headers ahead of the readers: where each band starts and how many colours
// each list of it gets, so that every list is carved from the arena at its
// exact size before its band is read. The walk checks only lengths, a subset
// of what read_column checks, so a reader never reads past where the walk
// stopped, and writes per span exactly the colours the walk counted. The
// result is the serial reader's: the first failing column (in file order) is
// logged, everything after it stays solid without entries.

constexpr size_t BAND_READ_MIN_BYTES = size_t{1} << 20;
constexpr uint32_t BAND_ROWS = 16;

// One band of rows: where the walk found it, what its reader found.
struct Band {
    const uint8_t* start = nullptr; // its first column
    const uint8_t* stop = nullptr;  // after reading: the end of its columns, or where one failed
    bool failed = false;
    uint32_t fail_x = 0, fail_y = 0;
};

// Walks the headers of rows y0 .. y1 - 1 from `p`, adding the colours of each
// column to counts[x / 16]. Returns false where a span fails a length check;
// `p` then stays at that span (the colours of the spans before it counted).
bool walk_band(const uint8_t*& p, const uint8_t* end, uint32_t y0, uint32_t y1, uint32_t width, uint32_t* counts) {
    const uint8_t* at = p;
    for(uint32_t y = y0; y < y1; y++) {
        for(uint32_t x = 0; x < width; x++) {
            uint32_t colours = 0;
            for(;;) {
                const size_t left = static_cast<size_t>(end - at);
                if(left < 4) {
                    counts[x >> 4] += colours;
                    p = at;
                    return false;
                }
                const int n = at[0], s = at[1], e1 = at[2] + 1, a = at[3];
                const int top = e1 - s;
                if(e1 > 64 || top < 0 || a > 64) {
                    counts[x >> 4] += colours;
                    p = at;
                    return false;
                }
                if(n == 0) {
                    const size_t length = 4 + 4 * static_cast<size_t>(top);
                    if(left < length) {
                        counts[x >> 4] += colours;
                        p = at;
                        return false;
                    }
                    colours += static_cast<uint32_t>(top);
                    at += length;
                    break;
                }
                const size_t length = 4 * static_cast<size_t>(n);
                if(n - 1 < top || left < length + 4) {
                    counts[x >> 4] += colours;
                    p = at;
                    return false;
                }
                colours += static_cast<uint32_t>(n - 1);
                at += length;
            }
            counts[x >> 4] += colours;
        }
    }
    p = at;
    return true;
}

// Reads the columns of rows y0 .. y1 - 1 of a depth-64 map from band.start
// into their carved lists and the bitmap; after a failure the band's columns
// not reached are made solid.
void read_band(Map& map, Band& band, uint32_t y0, uint32_t y1, const uint8_t* end) {
    const uint8_t* p = band.start;
    const uint32_t width = map.width;
    const uint32_t lists_x = (width + 15) >> 4;
    MapColorList* const lists = map.color_lists.data();
    uint32_t* const words = map.geometry.data();
    for(uint32_t y = y0; y < y1; y++) {
        for(uint32_t x0 = 0; x0 < width; x0 += 16) {
            MapColorList& list = lists[(y >> 4) * lists_x + (x0 >> 4)];
            MapColorEntry* out = list.entries + list.count;
            const uint32_t x1 = std::min(width, x0 + 16);
            for(uint32_t x = x0; x < x1; x++) {
                uint64_t air;
                const bool ok = read_column<64>(p, end, 64, mapstore_key(x, y, 0), out, air);
                const size_t column = static_cast<size_t>(y) * width + x;
                store_column_words(words, column, air);
                if(!ok) {
                    list.count = static_cast<int32_t>(out - list.entries);
                    std::fill(words + 2 * (column + 1), words + 2 * static_cast<size_t>(y1) * width, 0xFFFFFFFFu);
                    band.failed = true;
                    band.fail_x = x;
                    band.fail_y = y;
                    band.stop = p;
                    return;
                }
            }
            list.count = static_cast<int32_t>(out - list.entries);
        }
    }
    band.stop = p;
}

// Gives the lists of band b their exact room: counts[i] colours plus the
// slack a run copy may write past them.
void carve_exact(Map& map, uint32_t b, const uint32_t* counts) {
    const uint32_t lists_x = (map.width + 15) >> 4;
    MapColorList* const row = map.color_lists.data() + static_cast<size_t>(b) * lists_x;
    for(uint32_t i = 0; i < lists_x; i++) {
        const uint32_t want = counts[i] + RUN_SLACK;
        MapColorList& list = row[i];
        if(MapColorEntry* at = mapstore_arena_take(map.arena, want)) {
            list.entries = at;
            list.capacity = want;
        } else {
            mapstore_list_reallocate(list, want);
        }
    }
}

// The band reader (see above) with `threads` readers in all, the calling
// thread one of them once its walk is done. Returns as read_columns.
const uint8_t* read_bands(Map& map, std::span<const uint8_t> bytes, unsigned threads) {
    const uint8_t* const begin = bytes.data();
    const uint8_t* const end = begin + bytes.size();
    const uint32_t width = map.width, height = map.height;
    const uint32_t lists_x = (width + 15) >> 4;
    const uint32_t bands = (height + BAND_ROWS - 1) / BAND_ROWS;
    mapstore_arena_reset(map.arena, arena_entries_for(map, bytes.size(), 64 + RUN_SLACK));
    std::vector<Band> band(bands);
    std::vector<uint32_t> counts(lists_x);

    // Bands 0 .. ready - 1 are walked and carved; DONE once the walk is over,
    // with `limit` the number of bands that have anything to read.
    constexpr uint32_t DONE = UINT32_MAX;
    std::atomic<uint32_t> ready{0}, next{0};
    uint32_t limit = 0;
    const auto reader = [&] {
        for(;;) {
            const uint32_t b = next.fetch_add(1, std::memory_order_relaxed);
            if(b >= bands)
                return;
            uint32_t r = ready.load(std::memory_order_acquire);
            while(r != DONE && r <= b) {
                ready.wait(r, std::memory_order_acquire);
                r = ready.load(std::memory_order_acquire);
            }
            if(r == DONE && b >= limit)
                return;
            read_band(map, band[b], b * BAND_ROWS, std::min(height, (b + 1) * BAND_ROWS), end);
        }
    };
    std::vector<std::thread> helpers;
    try {
        for(unsigned i = 1; i < threads; i++)
            helpers.emplace_back(reader);
    } catch(const std::system_error&) {
        // No more threads to be had: the calling thread reads what they would have.
    }

    const uint8_t* p = begin;
    bool walked = true;
    for(uint32_t b = 0; b < bands && walked; b++) {
        std::fill(counts.begin(), counts.end(), 0u);
        band[b].start = p;
        walked = walk_band(p, end, b * BAND_ROWS, std::min(height, (b + 1) * BAND_ROWS), width, counts.data());
        carve_exact(map, b, counts.data());
        limit = b + 1;
        if(walked) {
            ready.store(b + 1, std::memory_order_release);
            ready.notify_all();
        }
    }
    ready.store(DONE, std::memory_order_release);
    ready.notify_all();
    reader();
    for(std::thread& t : helpers)
        t.join();

    // The first failing band decides, as the first failing column does for
    // the serial reader: every later band goes back to solid without entries.
    uint32_t failed = limit;
    for(uint32_t b = 0; b < limit && failed == limit; b++)
        if(band[b].failed)
            failed = b;
    if(failed == limit && walked)
        return band[limit - 1].stop;
    if(failed == limit) { // the walk stopped in a band its reader read whole: cannot happen, refuse the map
        failed = limit - 1;
        band[failed].failed = true;
        band[failed].fail_x = width - 1;
        band[failed].fail_y = std::min(height, limit * BAND_ROWS) - 1;
        band[failed].stop = band[failed].stop ? band[failed].stop : p;
    }
    for(uint32_t b = failed + 1; b < bands; b++)
        for(uint32_t i = 0; i < lists_x; i++)
            map.color_lists[static_cast<size_t>(b) * lists_x + i].count = 0;
    uint32_t* const words = map.geometry.data();
    std::fill(words + 2 * static_cast<size_t>(std::min(height, (failed + 1) * BAND_ROWS)) * width,
              words + map.geometry.size(), 0xFFFFFFFFu);
    log_warn("map data is truncated or malformed at column (%u, %u), byte %zu of %zu", band[failed].fail_x,
             band[failed].fail_y, static_cast<size_t>(band[failed].stop - begin), bytes.size());
    return nullptr;
}

} // namespace

unsigned mapstore_read_threads() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

int mapstore_read_vxl(Map& map, std::span<const uint8_t> bytes, unsigned threads) {
    const uint8_t* stop = nullptr;
    if(map.depth == 64 && threads > 1 && bytes.size() >= BAND_READ_MIN_BYTES && map.height > BAND_ROWS)
        stop = read_bands(map, bytes, threads);
    else
        stop = map.depth == 64 ? read_columns<64>(map, bytes) : read_columns<0>(map, bytes);
    if(!stop) {
        mapstore_arena_trim(map.arena);
        return 0;
    }
    fix_edges(map);
    mapstore_arena_trim(map.arena);
    // Every column is complete: bytes after the last one carry nothing a map
    // needs, so the map is kept (as the server that sent it plays it).
    const size_t rest = static_cast<size_t>(bytes.data() + bytes.size() - stop);
    if(rest > 0)
        log_warn("map data has %zu bytes after its last column, ignoring them", rest);
    return 1;
}

// ---- encoder -----------------------------------------------------------------

namespace {

// The state of one file encoding: the next entry to consume per colour list,
// the piece buffer and the next column (y << 20 | x << 8).
struct MapStream {
    Map* map = nullptr;
    std::vector<int32_t> list_offsets;
    uint32_t piece_size = 1024;
    std::array<uint8_t, 2048> buffer{};
    uint32_t buffered = 0;
    uint32_t position = 0;
    bool done = false;
};

// Lowest bit >= z set in mask, or depth when there is none.
inline uint32_t next_bit(uint64_t mask, uint32_t z, uint32_t depth) {
    if(z >= depth)
        return depth;
    uint64_t m = mask & (~0ull << z);
    return m ? static_cast<uint32_t>(std::countr_zero(m)) : depth;
}

// Consumes a colour list's entries in order while a column is written. An
// entry left over from a file that coloured a hidden voxel is skipped, and a
// voxel without one writes the default colour. Held in locals while a column
// is encoded: byte stores into the output may alias anything in memory.
struct ColorCursor {
    const MapColorEntry* entries;
    int32_t count;
    int32_t offset;

    uint8_t* put(uint32_t key, uint8_t* out) {
        while(offset < count && entries[offset].key < key)
            offset++;
        uint32_t color = MAPSTORE_DEFAULT_COLOR;
        if(offset < count && entries[offset].key == key)
            color = entries[offset++].color;
        color = (color & 0xFFFFFFu) | 0x7F000000u;
        if constexpr(std::endian::native == std::endian::big)
            color = (color >> 24) | ((color >> 8) & 0xFF00u) | ((color << 8) & 0xFF0000u) | (color << 24);
        std::memcpy(out, &color, 4);
        return out + 4;
    }
};

// Encodes column (x, y) at `out`; returns the bytes written: at most depth + 1
// span headers and depth colours, 516 bytes for depth 64.
size_t encode_column(const Map& map, std::vector<int32_t>& offsets, uint32_t x, uint32_t y, uint8_t* out) {
    const uint32_t depth = map.depth, width = map.width, height = map.height;
    const uint64_t full = mapstore_depth_mask(depth);
    const uint64_t c = mapstore_column_bits(map, x, y);
    const uint64_t yp = mapstore_column_bits(map, x, y + 1 == height ? 0 : y + 1);
    const uint64_t ym = mapstore_column_bits(map, x, y == 0 ? height - 1 : y - 1);
    const uint64_t xp = mapstore_column_bits(map, x + 1 == width ? 0 : x + 1, y);
    const uint64_t xm = mapstore_column_bits(map, x == 0 ? width - 1 : x - 1, y);
    const uint64_t above = (c << 1) & full;                // bit z: voxel z-1 solid; the sky is open
    const uint64_t below = (c >> 1) | 1ull << (depth - 1); // bit z: voxel z+1 solid; the floor is closed
    const uint64_t covered = yp & ym & xp & xm & above & below;
    const uint64_t exposed = c & ~covered;
    const uint64_t not_exposed = ~exposed & full;
    const uint64_t not_hidden = ~(c & covered) & full;

    const MapColorList& list = mapstore_list_of(map, x, y);
    int32_t& list_offset = offsets[(y >> 4) * ((width + 15) >> 4) + (x >> 4)];
    ColorCursor colors{list.entries, list.count, list_offset};
    const uint32_t key_base = mapstore_key(x, y, 0);
    uint8_t* p = out;
    uint32_t z = 0;
    for(;;) {
        uint8_t* header = p;
        p += 4;
        uint32_t air_start = z;
        uint32_t s = next_bit(c, z, depth);
        uint32_t t = next_bit(not_exposed, s, depth);
        header[1] = static_cast<uint8_t>(s);
        header[2] = static_cast<uint8_t>(t - 1);
        header[3] = static_cast<uint8_t>(air_start);
        for(uint32_t k = s; k < t; k++)
            p = colors.put(key_base | k, p);
        uint32_t u = next_bit(not_hidden, t, depth);
        if(u == depth) {
            header[0] = 0;
            break;
        }
        if(!((c >> u) & 1)) {
            header[0] = static_cast<uint8_t>(t - s + 1);
            z = u;
            continue;
        }
        uint32_t e = next_bit(not_exposed, u, depth);
        if(e == depth) {
            // The exposed run reaches the floor: it becomes the top run of a
            // last span whose air start equals its S.
            header[0] = static_cast<uint8_t>(t - s + 1);
            z = u;
            continue;
        }
        header[0] = static_cast<uint8_t>(t - s + 1 + (e - u));
        for(uint32_t k = u; k < e; k++)
            p = colors.put(key_base | k, p);
        z = e;
    }
    list_offset = colors.offset;
    return static_cast<size_t>(p - out);
}

void stream_setup(MapStream& stream, Map& map) {
    stream.map = &map;
    stream.list_offsets.assign(map.color_lists.size(), 0);
    stream.piece_size = 1024;
    stream.buffered = 0;
    stream.position = 0;
    stream.done = map.width == 0 || map.height == 0 || map.depth == 0 || map.geometry.empty();
}

// Copies the next piece of the encoding to `out` (piece_size bytes); returns
// its length, short or 0 at the end.
uint32_t mapstore_stream_read(MapStream& stream, uint8_t* out) {
    const Map& map = *stream.map;
    while(stream.buffered < stream.piece_size && !stream.done) {
        uint32_t x = (stream.position >> 8) & 0xFFF;
        uint32_t y = stream.position >> 20;
        stream.buffered += static_cast<uint32_t>(
            encode_column(map, stream.list_offsets, x, y, stream.buffer.data() + stream.buffered));
        if(x + 1 < map.width) {
            stream.position = y << 20 | (x + 1) << 8;
        } else if(y + 1 < map.height) {
            stream.position = (y + 1) << 20;
        } else {
            stream.done = true;
        }
    }
    uint32_t n = std::min(stream.buffered, stream.piece_size);
    std::memcpy(out, stream.buffer.data(), n);
    if(stream.buffered < stream.piece_size) {
        stream.buffered = 0;
        return n;
    }
    std::memmove(stream.buffer.data(), stream.buffer.data() + n, stream.buffered - n);
    stream.buffered -= n;
    return n;
}

} // namespace

std::vector<uint8_t> mapstore_encode(Map& map) {
    std::vector<uint8_t> bytes;
    map.streams++;
    MapStream stream;
    stream_setup(stream, map);
    uint8_t piece[1024];
    for(;;) {
        uint32_t n = mapstore_stream_read(stream, piece);
        if(n == 0)
            break;
        bytes.insert(bytes.end(), piece, piece + n);
        if(n < stream.piece_size)
            break;
    }
    map.streams--;
    return bytes;
}

size_t mapstore_write_file(Map& map, const char* path) {
    if(!path)
        return 0;
    // Written beside the target and renamed over it, so an interrupted save
    // never leaves a half-written map behind; a symbolic link is written through.
    const std::string target = file_write_target(path);
    path = target.c_str();
    std::string tmp;
    int fd = file_create_temp_beside(path, tmp);
    FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if(!f) {
        if(fd >= 0) {
            close(fd);
            unlink(tmp.c_str());
        }
        log_error("cannot write map file '%s': %s", path, strerror(errno));
        return 0;
    }
    map.streams++;
    MapStream stream;
    stream_setup(stream, map);
    uint8_t piece[1024];
    size_t total = 0;
    bool failed = false;
    for(;;) {
        uint32_t n = mapstore_stream_read(stream, piece);
        if(n == 0)
            break;
        if(fwrite(piece, 1, n, f) != n) {
            failed = true;
            break;
        }
        total += n;
        if(n < stream.piece_size)
            break;
    }
    map.streams--;
    if(fflush(f) != 0 || fsync(fileno(f)) != 0)
        failed = true;
    if(fclose(f) != 0)
        failed = true;
    if(failed || rename(tmp.c_str(), path) != 0) {
        log_error("cannot write map file '%s': %s", path, strerror(errno));
        unlink(tmp.c_str());
        return 0;
    }
    return total;
}
