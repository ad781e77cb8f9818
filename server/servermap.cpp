// korvid-server map: loading a VXL file or generating a map from a seed, the
// zlib-compressed copies sent to joining players, column tops for spawn points,
// and the game-mode objects (intel, bases, territories) placed on the map.
#include <algorithm>
#include <cstring>

#include <libdeflate.h>

#include "base/constants.h"
#include "base/file.h"
#include "base/log.h"
#include "server/server.h"
#if KORVID_SERVER_HAVE_MAPGEN
#include "world/mapgen.h"
#endif

namespace {

constexpr int MAP_W = MAP_WIDTH;
constexpr int MAP_H = MAP_LENGTH;
constexpr int MAP_D = MAP_DEPTH;

std::string map_name_from_path(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.rfind('.');
    if(dot != std::string::npos && dot > 0)
        base = base.substr(0, dot);
    return base.substr(0, 20);
}

// A point standing on the top of a random column inside the x range [x0, x1).
NetVec3 ground_point(Server& server, int x0, int x1, float lift) {
    std::uniform_int_distribution<int> dx(x0, x1 - 1);
    std::uniform_int_distribution<int> dy(MAP_H / 4, MAP_H * 3 / 4 - 1);
    int x = dx(server.rng), y = dy(server.rng);
    return {x + 0.5f, y + 0.5f, static_cast<float>(server_map_top(server, x, y)) - lift};
}

} // namespace

bool server_map_load(Server& server) {
    ServerMapData& m = server.map;
    mapstore_free(m.world.map);
    if(!server.options.map_path.empty()) {
        FileError error = FileError::None;
        auto bytes = file_read_all(server.options.map_path.c_str(), MAP_FILE_MAX_BYTES, &error);
        if(!bytes) {
            if(error == FileError::TooLarge)
                log_error("map file '%s' is larger than any 512 x 512 x 64 VXL map (%zu bytes)",
                          server.options.map_path.c_str(), MAP_FILE_MAX_BYTES);
            else if(error == FileError::NotRegular)
                log_error("map file '%s' is not a regular file", server.options.map_path.c_str());
            else
                log_error("cannot read map file '%s'", server.options.map_path.c_str());
            return false;
        }
        if(!mapstore_create(m.world.map, MAP_W, MAP_H, MAP_D, std::span<const uint8_t>(*bytes))) {
            log_error("map file '%s' is not a valid 512 x 512 x 64 VXL map", server.options.map_path.c_str());
            return false;
        }
        m.name = map_name_from_path(server.options.map_path);
        log_info("loaded map '%s' (%zu bytes)", server.options.map_path.c_str(), bytes->size());
    } else {
#if KORVID_SERVER_HAVE_MAPGEN
        mapgen_generate(m.world.map, server.options.seed);
#else
        mapstore_create(m.world.map, MAP_W, MAP_H, MAP_D, nullptr, 0);
#endif
        m.name = "seed-" + std::to_string(server.options.seed);
        log_info("generated map '%s' from seed %u", m.name.c_str(), server.options.seed);
    }
    // Edits of the map before belong to no copy of this one.
    m.journal.clear();
    m.dirty = true;
    server_map_refresh(server);
    return true;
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

int server_map_top(const Server& server, int x, int y) {
    for(int z = 0; z < MAP_D; z++)
        if(mapstore_is_solid(server.map.world.map, x, y, z))
            return z;
    return MAP_D - 1;
}

// Team 0 holds the west quarter of the map, team 1 the east quarter.
NetVec3 server_spawn_point(Server& server, int8_t team) {
    int x0 = team == 1 ? MAP_W * 3 / 4 : 16;
    int x1 = team == 1 ? MAP_W - 16 : MAP_W / 4;
    if(team != 0 && team != 1) { // spectators look on from above the middle
        NetVec3 p = ground_point(server, MAP_W / 2 - 32, MAP_W / 2 + 32, 8.0f);
        p.z = std::max(p.z, 0.0f);
        return p;
    }
    // Prefer land over the bare floor (water) when a few tries find some.
    NetVec3 best{};
    for(int attempt = 0; attempt < 32; attempt++) {
        // The body reaches 2.25 below its reference point: stand just above the top.
        best = ground_point(server, x0, x1, 2.4f);
        if(best.z + 2.4f < MAP_D - 1)
            break;
    }
    return best;
}

void server_map_fill_state(Server& server) {
    PacketStateData& s = server.state;
    s.fog_color = {255, 232, 128};     // a pale sky (blue, green, red)
    s.team_colors[0] = {179, 117, 44}; // blue team
    s.team_colors[1] = {44, 179, 137}; // green team
    s.team_names[0] = protocol_team_name_field("Blue");
    s.team_names[1] = protocol_team_name_field("Green");
    s.mode = server.options.mode;
    s.ctf = CtfModeData{};
    s.tc = TcModeData{};
    if(s.mode == GAME_MODE_CTF) {
        s.ctf.capture_limit = 10;
        for(int t = 0; t < 2; t++) {
            int x0 = t == 1 ? MAP_W * 3 / 4 : 16;
            int x1 = t == 1 ? MAP_W - 16 : MAP_W / 4;
            NetVec3 intel = ground_point(server, x0, x1, 0.0f);
            NetVec3 base = ground_point(server, x0, x1, 0.0f);
            s.ctf.intel[t] = CtfIntel{0, intel.x, intel.y, intel.z};
            s.ctf.base[t] = base;
        }
    } else {
        // Eight territories across the map: the west three held by team 0,
        // the east three by team 1, the middle two neutral (team 2).
        s.tc.count = 8;
        for(int k = 0; k < 8; k++) {
            int x = 32 + 64 * k;
            NetVec3 p = ground_point(server, x - 8, x + 8, 0.0f);
            s.tc.territories[k] = TcTerritory{p.x, p.y, p.z, static_cast<uint8_t>(k < 3 ? 0 : k > 4 ? 1 : 2)};
        }
    }
}
