// VXL column codec of the map store: the bounds-checked reader with its edge
// fix-up, the column encoder and the streaming file writer.
//
// A file is the columns in order y (outer), x (inner); a column is a chain of
// spans, each a 4-byte header (N, S, E, A) followed by colours (blue, green,
// red, fourth byte): the top run z = S..E, then for N > 0 the bottom colours
// that sit directly above the next span's air start.
#include "core/bytes.h"
#include "world/mapstore_internal.h"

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
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Reads one column at the reader's position. False when the column is cut
// short or malformed; spans are checked before any of their content is applied.
//
// Checks beyond the byte lengths keep every colour on a solid voxel and keep
// keys increasing (the lists stay sorted without searching): each span's top
// run lies inside the column, and no air start, top run or bottom colour lies
// above the end of what earlier spans of the column already coloured.
bool read_column(Map& map, ByteReader& reader, uint32_t x, uint32_t y) {
    const int depth = static_cast<int>(map.depth);
    const size_t column_bit = mapstore_bit_index(map, x, y, 0);
    const uint32_t key_base = mapstore_key(x, y, 0);
    MapColorList& list = mapstore_list_of(map, x, y);
    int next_z = 0; // lowest z a later entry or air run of this column may touch
    for(;;) {
        if(reader.remaining() < 4)
            return false;
        const uint8_t* header = reader.data.data() + reader.pos;
        const int n = header[0], s = header[1], e = header[2], a = header[3];
        const int top = e - s + 1;
        if(s > depth || top < 0 || e >= depth || a > depth)
            return false; // the top run or the air start runs past the column
        const int bottom = n > 0 ? n - 1 - top : 0;
        if(bottom < 0)
            return false; // the span is too short for its own top run
        if((a < s && a < next_z) || (top > 0 && s < next_z))
            return false;
        std::span<const uint8_t> span = reader.take(n > 0 ? 4 * static_cast<size_t>(n) : 4 + 4 * static_cast<size_t>(top));
        if(span.empty())
            return false;
        next_z = std::max(next_z, e + 1);
        int next_air = 0;
        if(n > 0) {
            if(reader.remaining() < 4)
                return false;
            next_air = reader.data[reader.pos + 3];
            if(next_air > depth || (bottom > 0 && (next_air < bottom || next_air - bottom < next_z)))
                return false; // bottom colours above the top run, or air past the column
        }
        if(a < s) {
            size_t bit = column_bit + static_cast<size_t>(a);
            size_t count = static_cast<size_t>(s - a);
            while(count) {
                unsigned shift = bit & 31;
                unsigned take = static_cast<unsigned>(std::min<size_t>(32 - shift, count));
                uint32_t mask = (take == 32 ? ~0u : (1u << take) - 1) << shift;
                map.geometry[bit >> 5] &= ~mask;
                bit += take;
                count -= take;
            }
        }
        for(int z = s; z <= e; z++)
            mapstore_list_append(list, key_base | static_cast<uint32_t>(z), load_color(&span[4 + 4 * (z - s)]));
        if(n == 0)
            return true;
        for(int z = next_air - bottom; z < next_air; z++)
            mapstore_list_append(list, key_base | static_cast<uint32_t>(z),
                                 load_color(&span[4 + 4 * ((n - 1) - (next_air - z))]));
        if(bottom > 0)
            next_z = next_air;
    }
}

// Gives an edge voxel whose wrap-around partner is air the default colour when
// the file did not colour it (files need not follow the wrap-around rule).
void fix_edge_pair(Map& map, uint32_t px, uint32_t py, uint32_t qx, uint32_t qy, uint32_t z) {
    bool p_solid = mapstore_solid_bit(map, px, py, z);
    bool q_solid = mapstore_solid_bit(map, qx, qy, z);
    if(p_solid && !q_solid) {
        if(!mapstore_list_find(mapstore_list_of(map, px, py), mapstore_key(px, py, z)))
            mapstore_list_insert(map, static_cast<int32_t>(px), static_cast<int32_t>(py), static_cast<int32_t>(z),
                                 MAPSTORE_DEFAULT_COLOR);
    } else if(!p_solid && q_solid) {
        if(!mapstore_list_find(mapstore_list_of(map, qx, qy), mapstore_key(qx, qy, z)))
            mapstore_list_insert(map, static_cast<int32_t>(qx), static_cast<int32_t>(qy), static_cast<int32_t>(z),
                                 MAPSTORE_DEFAULT_COLOR);
    }
}

void fix_edges(Map& map) {
    for(uint32_t z = 0; z < map.depth; z++) {
        for(uint32_t x = 0; x < map.width; x++)
            fix_edge_pair(map, x, 0, x, map.height - 1, z);
        for(uint32_t y = 0; y < map.height; y++)
            fix_edge_pair(map, 0, y, map.width - 1, y, z);
    }
}

} // namespace

int mapstore_read_vxl(Map& map, std::span<const uint8_t> bytes) {
    ByteReader reader(bytes);
    for(uint32_t y = 0; y < map.height; y++) {
        for(uint32_t x = 0; x < map.width; x++) {
            if(!read_column(map, reader, x, y)) {
                log_warn("map data is truncated or malformed at column (%u, %u), byte %zu of %zu", x, y, reader.pos,
                         bytes.size());
                return 0;
            }
        }
    }
    fix_edges(map);
    if(reader.remaining() > 0) {
        log_warn("map data has %zu bytes after its last column", reader.remaining());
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

// Writes the colour of exposed voxel z of the column. Entries are consumed in
// order; an entry left over from a file that coloured a hidden voxel is
// skipped, and a voxel without one writes the default colour.
inline uint8_t* put_color(const MapColorList& list, int32_t& offset, uint32_t key, uint8_t* out) {
    while(offset < list.count && list.entries[offset].key < key)
        offset++;
    uint32_t color = MAPSTORE_DEFAULT_COLOR;
    if(offset < list.count && list.entries[offset].key == key)
        color = list.entries[offset++].color;
    color = (color & 0xFFFFFFu) | 0x7F000000u;
    out[0] = static_cast<uint8_t>(color);
    out[1] = static_cast<uint8_t>(color >> 8);
    out[2] = static_cast<uint8_t>(color >> 16);
    out[3] = static_cast<uint8_t>(color >> 24);
    return out + 4;
}

// Encodes column (x, y) at `out`; returns the bytes written: at most depth + 1
// span headers and depth colours, 516 bytes for depth 64.
size_t encode_column(const Map& map, std::vector<int32_t>& offsets, uint32_t x, uint32_t y, uint8_t* out) {
    const uint32_t depth = map.depth;
    const uint64_t full = mapstore_depth_mask(depth);
    const uint64_t c = mapstore_column_bits(map, x, y);
    const uint64_t yp = mapstore_column_bits(map, x, y + 1 == map.height ? 0 : y + 1);
    const uint64_t ym = mapstore_column_bits(map, x, y == 0 ? map.height - 1 : y - 1);
    const uint64_t xp = mapstore_column_bits(map, x + 1 == map.width ? 0 : x + 1, y);
    const uint64_t xm = mapstore_column_bits(map, x == 0 ? map.width - 1 : x - 1, y);
    const uint64_t above = (c << 1) & full;               // bit z: voxel z-1 solid; the sky is open
    const uint64_t below = (c >> 1) | 1ull << (depth - 1); // bit z: voxel z+1 solid; the floor is closed
    const uint64_t covered = yp & ym & xp & xm & above & below;
    const uint64_t exposed = c & ~covered;
    const uint64_t not_exposed = ~exposed & full;
    const uint64_t not_hidden = ~(c & covered) & full;

    const MapColorList& list = mapstore_list_of(map, x, y);
    int32_t& offset = offsets[(y >> 4) * ((map.width + 15) >> 4) + (x >> 4)];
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
            p = put_color(list, offset, key_base | k, p);
        uint32_t u = next_bit(not_hidden, t, depth);
        if(u == depth) {
            header[0] = 0;
            return static_cast<size_t>(p - out);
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
            p = put_color(list, offset, key_base | k, p);
        z = e;
    }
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
    std::string tmp = std::string(path) + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if(!f) {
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
