// VXL column codec of the map store: the bounds-checked reader with its edge
// fix-up, the column encoder and the streaming file writer.
//
// A file is the columns in order y (outer), x (inner); a column is a chain of
// spans, each a 4-byte header (N, S, E, A) followed by colours (blue, green,
// red, fourth byte): the top run z = S..E, then for N > 0 the bottom colours
// that sit directly above the next span's air start.
#include "world/mapstore_internal.h"
#include "core/file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

// ---- reader ------------------------------------------------------------------

namespace {

inline uint32_t load_color(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr(std::endian::native == std::endian::big)
        v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    return v;
}

// Room for `extra` more entries, doubling (from at least the floor) as needed.
inline void list_make_room(MapColorList& list, uint32_t extra) {
    uint32_t need = static_cast<uint32_t>(list.count) + extra;
    if(need <= list.capacity)
        return;
    uint32_t capacity = std::max(list.capacity, MAPSTORE_LIST_MIN_CAPACITY);
    while(capacity < need)
        capacity *= 2;
    auto fresh = std::make_unique_for_overwrite<MapColorEntry[]>(capacity);
    std::memcpy(fresh.get(), list.entries.get(), static_cast<size_t>(list.count) * sizeof(MapColorEntry));
    list.entries = std::move(fresh);
    list.capacity = capacity;
}

// Bits lo..hi-1 of a column mask (0 <= lo <= hi <= 64).
inline uint64_t bit_range(int lo, int hi) {
    if(hi <= lo)
        return 0;
    uint64_t upto = hi >= 64 ? ~0ull : (1ull << hi) - 1;
    return upto & ~((1ull << lo) - 1);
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

// Reads one column at byte `o` of base[0..size), advancing `o` and `out`
// (which has room for `depth` entries). Returns the column's air mask; `ok` is
// false when the column is cut short or malformed. Spans are checked before
// any of their content is applied, and spans read before a failure keep
// their effect.
//
// Checks beyond the byte lengths keep every colour on a solid voxel and keep
// keys strictly increasing (the lists stay sorted without searching, and a
// column adds at most `depth` entries): each span's top run lies inside the
// column, and no air start, top run or bottom colour lies above the end of
// what earlier spans of the column already coloured.
inline uint64_t read_column(const uint8_t* base, size_t size, size_t& o, int depth, uint32_t key_base,
                            MapColorEntry*& out, bool& ok) {
    uint64_t air = 0;
    int next_z = 0; // lowest z a later entry or air run of this column may touch
    ok = false;
    for(;;) { // o <= size throughout
        if(size - o < 4)
            return air;
        const uint8_t* header = base + o;
        const int n = header[0], s = header[1], e = header[2], a = header[3];
        const int top = e - s + 1;
        if(s > depth || top < 0 || e >= depth || a > depth)
            return air; // the top run or the air start runs past the column
        if((a < s && a < next_z) || (top > 0 && s < next_z))
            return air; // air or the top run reaches voxels earlier spans coloured
        const uint8_t* colors = header + 4;
        const uint32_t key = key_base | static_cast<uint32_t>(s);
        if(n == 0) { // the last span: header and top colours only
            const size_t length = 4 + 4 * static_cast<size_t>(top);
            if(size - o < length)
                return air;
            o += length;
            air |= bit_range(a, s);
            for(int i = 0; i < top; i++)
                out[i] = {key + static_cast<uint32_t>(i), load_color(colors + 4 * i)};
            out += top;
            ok = true;
            return air;
        }
        const int bottom = n - 1 - top;
        const size_t length = 4 * static_cast<size_t>(n);
        if(bottom < 0 || size - o < length + 4)
            return air; // too short for its own top run, or no next header
        next_z = std::max(next_z, e + 1);
        const int next_air = base[o + length + 3];
        if(next_air > depth || (bottom > 0 && (next_air < bottom || next_air - bottom < next_z)))
            return air; // bottom colours above the top run, or air past the column
        o += length;
        air |= bit_range(a, s);
        for(int i = 0; i < top; i++)
            out[i] = {key + static_cast<uint32_t>(i), load_color(colors + 4 * i)};
        out += top;
        if(bottom > 0) {
            // Bottom colours follow the top colours: z = next_air - bottom .. next_air - 1.
            const uint32_t bottom_key = key_base | static_cast<uint32_t>(next_air - bottom);
            colors += 4 * top;
            for(int i = 0; i < bottom; i++)
                out[i] = {bottom_key + static_cast<uint32_t>(i), load_color(colors + 4 * i)};
            out += bottom;
            next_z = next_air;
        }
    }
}

// Gives voxel z of column (x, y) the default colour when it has no entry.
void fix_edge_voxel(Map& map, uint32_t x, uint32_t y, uint32_t z) {
    if(!mapstore_list_find(mapstore_list_of(map, x, y), mapstore_key(x, y, z)))
        mapstore_list_insert(map, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z),
                             MAPSTORE_DEFAULT_COLOR);
}

// For a pair of columns facing each other across the map edge: a solid voxel
// of P opposite air in Q gets an entry, otherwise a solid voxel of Q opposite
// air in P does (files need not follow the wrap-around exposure rule).
void fix_edge_pair(Map& map, uint32_t px, uint32_t py, uint32_t qx, uint32_t qy) {
    const uint64_t p = mapstore_column_bits(map, px, py);
    const uint64_t q = mapstore_column_bits(map, qx, qy);
    for(uint64_t m = p & ~q; m; m &= m - 1)
        fix_edge_voxel(map, px, py, static_cast<uint32_t>(std::countr_zero(m)));
    for(uint64_t m = q & ~p; m; m &= m - 1)
        fix_edge_voxel(map, qx, qy, static_cast<uint32_t>(std::countr_zero(m)));
}

// The edge fix-up: every pair across the y edge, then across the x edge. Each
// insertion only adds a missing entry, so visiting pairs column by column
// leaves the same entries as a layer-by-layer walk.
void fix_edges(Map& map) {
    for(uint32_t x = 0; x < map.width; x++)
        fix_edge_pair(map, x, 0, x, map.height - 1);
    for(uint32_t y = 0; y < map.height; y++)
        fix_edge_pair(map, 0, y, map.width - 1, y);
}

} // namespace

int mapstore_read_vxl(Map& map, std::span<const uint8_t> bytes) {
    // Everything the loop reads is copied to locals: the entry stores (32-bit
    // words) could otherwise alias the map's own fields and force reloads.
    const uint8_t* const base = bytes.data();
    const size_t size = bytes.size();
    const uint32_t width = map.width, height = map.height, depth = map.depth;
    const uint32_t lists_x = (width + 15) >> 4;
    MapColorList* const lists = map.color_lists.data();
    uint32_t* const words = map.geometry.data();
    size_t o = 0;
    for(uint32_t y = 0; y < height; y++) {
        for(uint32_t x0 = 0; x0 < width; x0 += 16) {
            MapColorList& list = lists[(y >> 4) * lists_x + (x0 >> 4)];
            MapColorEntry* entries = list.entries.get();
            uint32_t capacity = list.capacity;
            MapColorEntry* out = entries + list.count;
            const uint32_t x1 = std::min(width, x0 + 16);
            for(uint32_t x = x0; x < x1; x++) {
                if(static_cast<uint32_t>(out - entries) + depth > capacity) {
                    list.count = static_cast<int32_t>(out - entries);
                    list_make_room(list, depth);
                    entries = list.entries.get();
                    capacity = list.capacity;
                    out = entries + list.count;
                }
                bool ok;
                const uint64_t air =
                    read_column(base, size, o, static_cast<int>(depth), mapstore_key(x, y, 0), out, ok);
                const size_t column = static_cast<size_t>(y) * width + x;
                if(depth == 64) { // each column is a word pair, read once: store it whole
                    words[2 * column] = ~static_cast<uint32_t>(air);
                    words[2 * column + 1] = ~static_cast<uint32_t>(air >> 32);
                } else {
                    clear_column_air(words, column * depth, air);
                }
                if(!ok) {
                    list.count = static_cast<int32_t>(out - entries);
                    log_warn("map data is truncated or malformed at column (%u, %u), byte %zu of %zu", x, y, o,
                             size);
                    return 0;
                }
            }
            list.count = static_cast<int32_t>(out - entries);
        }
    }
    fix_edges(map);
    if(o < size) {
        log_warn("map data has %zu bytes after its last column", size - o);
        return 0;
    }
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
    const uint64_t above = (c << 1) & full;               // bit z: voxel z-1 solid; the sky is open
    const uint64_t below = (c >> 1) | 1ull << (depth - 1); // bit z: voxel z+1 solid; the floor is closed
    const uint64_t covered = yp & ym & xp & xm & above & below;
    const uint64_t exposed = c & ~covered;
    const uint64_t not_exposed = ~exposed & full;
    const uint64_t not_hidden = ~(c & covered) & full;

    const MapColorList& list = mapstore_list_of(map, x, y);
    int32_t& list_offset = offsets[(y >> 4) * ((width + 15) >> 4) + (x >> 4)];
    ColorCursor colors{list.entries.get(), list.count, list_offset};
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
    // never leaves a half-written map behind.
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
