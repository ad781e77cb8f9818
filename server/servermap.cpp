// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server map: loading a VXL file or generating a map from a seed (one
// entry of the rotation at a time), the zlib-compressed copy sent to joining
// players, column tops, and where spawn points and the game-mode objects
// (intel, bases, territories) go on the map's land.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <utility>

#include <libdeflate.h>

#include "base/constants.h"
#include "base/file.h"
#include "base/log.h"
#include "server/match.h"
#include "server/record.h"
#include "server/server.h"
#if KORVID_SERVER_HAVE_MAPGEN
#include "world/mapgen.h"
#endif

namespace {

constexpr int MAP_W = MAP_WIDTH;
constexpr int MAP_H = MAP_LENGTH;
constexpr int MAP_D = MAP_DEPTH;
constexpr int LAND_TRIES = 64; // random columns tried before a side is searched in order

std::string map_name_from_path(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.rfind('.');
    if(dot != std::string::npos && dot > 0)
        base = base.substr(0, dot);
    return base.substr(0, 20);
}

// Land: a column whose top is above the floor (the floor and water level are
// the bottom layer) with room for a body and a head above it.
bool is_land_top(int top) {
    return top >= 3 && top < MAP_D - 1;
}

// A rectangle of columns, bounds included.
struct Area {
    int x0, y0, x1, y1;
};

// Team 0 has the west quarter of the land, team 1 the east quarter, both in
// the middle half along y; spectators the middle of the land.
Area team_area(const MatchLand& land, int8_t team) {
    int w = land.x1 - land.x0 + 1, h = land.y1 - land.y0 + 1;
    int qx = std::max(1, w / 4), qy = h / 4;
    Area a{land.x0, land.y0 + qy, land.x0 + qx - 1, land.y1 - qy};
    if(team == 1) {
        a.x0 = land.x1 - qx + 1;
        a.x1 = land.x1;
    } else if(team != 0) {
        int mid = land.x0 + w / 2;
        a.x0 = std::max(land.x0, mid - qx / 2);
        a.x1 = std::min(land.x1, a.x0 + qx - 1);
    }
    return a;
}

// Ground one can walk onto and off: land with at least two of its four
// neighbours land within one block (a jump) of its height; not a lone spike
// or a pit.
bool is_walkable(const Server& server, int x, int y) {
    int top = server_map_top(server, x, y);
    if(!is_land_top(top))
        return false;
    int level = 0;
    constexpr std::array<std::array<int, 2>, 4> SIDES{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
    for(const auto& d : SIDES) {
        int nx = x + d[0], ny = y + d[1];
        if(nx < 0 || ny < 0 || nx >= MAP_W || ny >= MAP_H)
            continue;
        int t = server_map_top(server, nx, ny);
        level += is_land_top(t) && std::abs(t - top) <= 1;
    }
    return level >= 2;
}

// A land column in `area`: walkable ground by random tries, then by the
// whole area in order from a random start, then any land there. False when
// the area holds no land.
bool land_column(Server& server, const Area& a, int& x, int& y) {
    std::uniform_int_distribution<int> dx(a.x0, a.x1), dy(a.y0, a.y1);
    for(int i = 0; i < LAND_TRIES; i++) {
        x = dx(server.rng);
        y = dy(server.rng);
        if(is_walkable(server, x, y))
            return true;
    }
    int w = a.x1 - a.x0 + 1, h = a.y1 - a.y0 + 1;
    int start = std::uniform_int_distribution<int>(0, w * h - 1)(server.rng);
    int land = -1;
    for(int k = 0; k < w * h; k++) {
        int i = (start + k) % (w * h);
        x = a.x0 + i % w;
        y = a.y0 + i / w;
        if(is_walkable(server, x, y))
            return true;
        if(land < 0 && is_land_top(server_map_top(server, x, y)))
            land = i;
    }
    if(land < 0)
        return false;
    x = a.x0 + land % w;
    y = a.y0 + land / w;
    return true;
}

// A point standing on the top of a land column of the first of `areas`
// that holds land, or of any column of the first when the map has none.
NetVec3 area_point(Server& server, std::initializer_list<Area> areas, float lift) {
    int x = 0, y = 0;
    bool found = false;
    for(const Area& a : areas)
        if(server.match.land.any && !found)
            found = land_column(server, a, x, y);
    if(!found) {
        const Area& a = *areas.begin();
        x = std::uniform_int_distribution<int>(a.x0, a.x1)(server.rng);
        y = std::uniform_int_distribution<int>(a.y0, a.y1)(server.rng);
    }
    return {x + 0.5f, y + 0.5f, static_cast<float>(server_map_top(server, x, y)) - lift};
}

// A point on a team's side: its quarter of the land, else its half, else
// anywhere on the land.
NetVec3 side_point(Server& server, int8_t team, float lift) {
    const MatchLand& land = server.match.land;
    int half = (land.x1 - land.x0 + 1) / 2;
    Area side{land.x0, land.y0, land.x0 + std::max(half, 1) - 1, land.y1};
    if(team == 1)
        side = {land.x1 - std::max(half, 1) + 1, land.y0, land.x1, land.y1};
    Area all{land.x0, land.y0, land.x1, land.y1};
    if(team != 0 && team != 1)
        return area_point(server, {team_area(land, team), all}, lift);
    return area_point(server, {team_area(land, team), side, all}, lift);
}

// The bounding box of the map's land columns (the whole map when it has none).
MatchLand find_land(const Server& server) {
    MatchLand land{false, MAP_W, MAP_H, -1, -1};
    for(int y = 0; y < MAP_H; y++)
        for(int x = 0; x < MAP_W; x++)
            if(is_land_top(server_map_top(server, x, y))) {
                land.any = true;
                land.x0 = std::min(land.x0, x);
                land.y0 = std::min(land.y0, y);
                land.x1 = std::max(land.x1, x);
                land.y1 = std::max(land.y1, y);
            }
    if(!land.any)
        land = MatchLand{false, 0, 0, MAP_W - 1, MAP_H - 1};
    return land;
}

// The map of one entry into `map` (empty on entry); its name, or nothing (logged).
std::optional<std::string> read_entry(Map& map, const RotationEntry& entry) {
    if(entry.path.empty()) {
#if KORVID_SERVER_HAVE_MAPGEN
        mapgen_generate(map, entry.seed);
#else
        mapstore_create(map, MAP_W, MAP_H, MAP_D, nullptr, 0);
#endif
        std::string name = server_rotation_entry_name(entry);
        log_info("generated map '%s' from seed %u", name.c_str(), entry.seed);
        return name;
    }
    const char* path = entry.path.c_str();
    FileError error = FileError::None;
    auto bytes = file_read_all(path, MAP_FILE_MAX_BYTES, &error);
    if(!bytes) {
        if(error == FileError::TooLarge)
            log_error("map file '%s' is larger than any 512 x 512 x 64 VXL map (%zu bytes)", path, MAP_FILE_MAX_BYTES);
        else if(error == FileError::NotRegular)
            log_error("map file '%s' is not a regular file", path);
        else
            log_error("cannot read map file '%s'", path);
        return std::nullopt;
    }
    if(!mapstore_create(map, MAP_W, MAP_H, MAP_D, std::span<const uint8_t>(*bytes))) {
        log_error("map file '%s' is not a valid 512 x 512 x 64 VXL map", path);
        return std::nullopt;
    }
    log_info("loaded map '%s' (%zu bytes)", path, bytes->size());
    return server_rotation_entry_name(entry);
}

} // namespace

std::string server_rotation_entry_name(const RotationEntry& entry) {
    return entry.path.empty() ? "seed-" + std::to_string(entry.seed) : map_name_from_path(entry.path);
}

bool server_map_load_entry(Server& server, const RotationEntry& entry) {
    Map fresh;
    std::optional<std::string> name = read_entry(fresh, entry);
    if(!name) {
        mapstore_free(fresh);
        return false;
    }
    {
        std::unique_lock lock(server.map.world.lock);
        std::swap(server.map.world.map, fresh);
    }
    mapstore_free(fresh);
    server.map.name = *name;
    server.map.fog_color = entry.fog_color.value_or(server.options.fog_color);
    // Edits of the map before belong to no copy of this one.
    server.map.journal.clear();
    server.map.dirty = true;
    server_map_refresh(server);
    server_record_map_loaded(server); // the demo of the map before ends here
    return true;
}

// The rotation's current entry, or the next one that loads; without a
// rotation the one map of the options.
bool server_map_load(Server& server) {
    const std::vector<RotationEntry>& rotation = server.options.rotation;
    if(rotation.empty())
        return server_map_load_entry(server, RotationEntry{server.options.map_path, server.options.seed, {}});
    int n = static_cast<int>(rotation.size());
    int first = std::clamp(server.match.rotation_index, 0, n - 1);
    for(int k = 0; k < n; k++) {
        int i = (first + k) % n;
        if(server_map_load_entry(server, rotation[i])) {
            server.match.rotation_index = i;
            return true;
        }
    }
    log_error("no map of the rotation could be loaded");
    return false;
}

std::shared_ptr<MapStream> server_map_stream_make(Map& map, uint64_t edits, uint64_t snapshot) {
    auto out = std::make_shared<MapStream>();
    std::vector<uint8_t> vxl = mapstore_encode(map);
    out->vxl_size = vxl.size();
    out->crc32 = libdeflate_crc32(0, vxl.data(), vxl.size());
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    CHECK_ALLOCATION_ERROR(c);
    out->compressed.resize(libdeflate_zlib_compress_bound(c, vxl.size()));
    size_t n = libdeflate_zlib_compress(c, vxl.data(), vxl.size(), out->compressed.data(), out->compressed.size());
    libdeflate_free_compressor(c);
    out->compressed.resize(n);
    out->edits = edits;
    out->snapshot = snapshot;
    return out;
}

void server_map_refresh(Server& server) {
    ServerMapData& m = server.map;
    if(m.job.valid()) {
        std::shared_ptr<const MapStream> done = m.job.get();
        if(!m.dirty) { // nothing changed since the job took its copy
            server_map_stream_swap(server, done, m.job_time);
            return;
        }
    }
    if(!m.dirty && m.stream)
        return;
    m.dirty = false;
    server_map_stream_swap(server, server_map_stream_make(m.world.map, m.edits, ++m.snapshots), server_clock());
}

// A column of 64 voxels is two whole words of the solid bitmap, top first:
// the first set bit is the top. Other shapes ask the store voxel by voxel.
int server_map_top(const Server& server, int x, int y) {
    const Map& m = server.map.world.map;
    size_t word = 2 * (static_cast<size_t>(x) + static_cast<size_t>(y) * m.width);
    if(m.depth == 64 && x >= 0 && y >= 0 && static_cast<uint32_t>(x) < m.width && static_cast<uint32_t>(y) < m.height &&
       word + 1 < m.geometry.size()) {
        if(m.geometry[word] != 0)
            return std::countr_zero(m.geometry[word]);
        if(m.geometry[word + 1] != 0)
            return 32 + std::countr_zero(m.geometry[word + 1]);
        return MAP_D - 1;
    }
    for(int z = 0; z < MAP_D; z++)
        if(mapstore_is_solid(m, x, y, z))
            return z;
    return MAP_D - 1;
}

// On the team's side of the land; the body reaches 2.25 below its reference
// point, so it stands just above the column's top.
NetVec3 server_spawn_point(Server& server, int8_t team) {
    if(team != 0 && team != 1) { // spectators look on from above the middle
        NetVec3 p = side_point(server, team, 8.0f);
        p.z = std::max(p.z, 0.0f);
        return p;
    }
    return side_point(server, team, 2.4f);
}

void server_map_fill_state(Server& server) {
    PacketStateData& s = server.state;
    s.fog_color = server.map.fog_color;
    s.team_colors[0] = {179, 117, 44}; // blue team
    s.team_colors[1] = {44, 179, 137}; // green team
    s.team_names[0] = protocol_team_name_field("Blue");
    s.team_names[1] = protocol_team_name_field("Green");
    s.mode = server.options.mode;
    s.ctf = CtfModeData{};
    s.tc = TcModeData{};
    server.match.land = find_land(server);
    const MatchLand& land = server.match.land;
    if(s.mode == GAME_MODE_CTF) {
        s.ctf.capture_limit = static_cast<uint8_t>(std::clamp(server.options.capture_limit, 1, 255));
        for(int8_t t = 0; t < 2; t++) {
            NetVec3 intel = side_point(server, t, 0.0f);
            NetVec3 base = side_point(server, t, 0.0f);
            s.ctf.intel[t] = CtfIntel{0, intel.x, intel.y, intel.z};
            s.ctf.base[t] = base;
        }
    } else {
        // Eight territories in strips across the land from west to east: the
        // west three held by team 0, the east three by team 1, the middle two
        // neutral.
        constexpr int COUNT = 8;
        s.tc.count = COUNT;
        int w = land.x1 - land.x0 + 1;
        for(int k = 0; k < COUNT; k++) {
            Area strip{land.x0 + w * k / COUNT, land.y0, land.x0 + std::max(w * (k + 1) / COUNT - 1, w * k / COUNT),
                       land.y1};
            strip.x1 = std::min(strip.x1, land.x1);
            NetVec3 p = area_point(server, {strip, {land.x0, land.y0, land.x1, land.y1}}, 0.0f);
            s.tc.territories[k] = TcTerritory{p.x, p.y, p.z, MATCH_NO_TEAM};
        }
        // A strip without land gets a point elsewhere on the land: order by x
        // again so that the owners stay west and east.
        std::sort(s.tc.territories.begin(), s.tc.territories.begin() + COUNT,
                  [](const TcTerritory& a, const TcTerritory& b) { return a.x < b.x; });
        for(int k = 0; k < COUNT; k++)
            s.tc.territories[k].team = k < 3 ? 0 : k >= COUNT - 3 ? 1 : MATCH_NO_TEAM;
    }
    server_match_reset(server);
}
