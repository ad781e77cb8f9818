// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server demo recording: the recorder record, the spectator's view of
// the game as records, keyframes, and the folder's budget.
#include "server/record.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <unordered_set>

#include "base/log.h"
#include "demo/demo.h"
#include "demo/demofile.h"
#include "world/map.h"

struct ServerRecorder {
    std::string dir;
    uint64_t file_limit = 0;   // bytes of one demo
    uint64_t folder_limit = 0; // bytes of every demo in the folder
    std::unique_ptr<DemoFileWriter> file = std::make_unique<DemoFileWriter>();
    // Finished demos whose writer thread is still writing their last blocks:
    // closed once it is done, so a slow disk never holds the service thread.
    std::vector<std::unique_ptr<DemoFileWriter>> closing;
    bool active = false;  // a demo is open and takes records
    bool pending = false; // a demo starts at the next service call
    double start = 0;     // server clock of the demo's time 0
    uint32_t last_ms = 0; // time of the newest record
    double last_update = 0;
    uint32_t next_keyframe_ms = 0;
    uint32_t keyframes = 0;
    // The view whose world updates are recorded: in no slot, so it sees
    // every player in play, in the 25-byte records that carry the ids.
    ServerPlayer spectator;
    // Wire cells an edit may have changed since the demo's map was taken:
    // x + 512 * (y + 512 * z).
    std::unordered_set<uint32_t> touched;
    ByteWriter scratch;
};

namespace {

namespace fs = std::filesystem;

constexpr uint64_t MIB = 1 << 20;

uint32_t elapsed_ms(ServerRecorder& r, double now) {
    double ms = std::max(0.0, (now - r.start) * 1000.0);
    auto t = static_cast<uint32_t>(std::min(ms, 4.0e9));
    r.last_ms = std::max(r.last_ms, t); // never back in time
    return r.last_ms;
}

// Closes the finished demos whose writer is done (all of them with `wait`).
void close_finished(ServerRecorder& r, bool wait) {
    for(auto it = r.closing.begin(); it != r.closing.end();) {
        DemoFileWriter& w = **it;
        if(!wait && !w.finished()) {
            ++it;
            continue;
        }
        if(!w.close())
            log_warn("demo '%s': %s; recording stopped until the next map", w.path().c_str(), w.error().c_str());
        it = r.closing.erase(it);
    }
}

void end_demo(ServerRecorder& r, const char* why) {
    if(!r.active)
        return;
    r.active = false;
    DemoFileWriter& w = *r.file;
    if(!w.failed())
        log_info("demo '%s' %s: %.1f s, %.2f MiB, %u keyframe%s", w.path().c_str(), why, r.last_ms / 1000.0,
                 static_cast<double>(w.bytes_appended()) / MIB, r.keyframes, r.keyframes == 1 ? "" : "s");
    w.finish();
    r.closing.push_back(std::move(r.file));
    r.file = std::make_unique<DemoFileWriter>();
    r.touched.clear();
}

// Appends the scratch bytes, unless the file's budget is spent.
void commit(ServerRecorder& r) {
    if(r.file->bytes_appended() + r.scratch.bytes.size() > r.file_limit) {
        log_info("demo '%s' reached its limit of %llu MiB; recording resumes with the next map", r.file->path().c_str(),
                 static_cast<unsigned long long>(r.file_limit / MIB));
        end_demo(r, "ended at its size limit");
        r.scratch.bytes.clear();
        return;
    }
    r.file->append(r.scratch.bytes);
    r.scratch.bytes.clear();
}

void record(ServerRecorder& r, std::span<const uint8_t> packet) {
    if(!r.active || packet.empty() || packet.size() > DEMO_PACKET_MAX)
        return;
    demo_write_record(r.scratch, DemoRecordType::Packet, elapsed_ms(r, server_clock()), packet);
    commit(r);
}

void touch(ServerRecorder& r, int32_t x, int32_t y, int32_t z) {
    if(x < 0 || y < 0 || z < 0 || x >= MAP_WIDTH || y >= MAP_LENGTH || z >= MAP_DEPTH)
        return;
    r.touched.insert(static_cast<uint32_t>(x) + MAP_WIDTH * (static_cast<uint32_t>(y) + MAP_LENGTH * z));
}

// The cells an edit every client applies may change (wire frame).
void note_edit(ServerRecorder& r, std::span<const uint8_t> packet) {
    std::span<const uint8_t> payload = packet.subspan(1);
    if(packet[0] == PacketBlockAction::id) {
        PacketBlockAction d;
        if(!protocol_decode(payload, d))
            return;
        int reach = d.action == BLOCK_ACTION_GRENADE ? 1 : 0;
        int depth = d.action == BLOCK_ACTION_GRENADE || d.action == BLOCK_ACTION_DESTROY_THREE ? 1 : 0;
        for(int32_t dx = -reach; dx <= reach; dx++)
            for(int32_t dy = -reach; dy <= reach; dy++)
                for(int32_t dz = -depth; dz <= depth; dz++)
                    touch(r, d.x + dx, d.y + dy, d.z + dz);
    } else if(packet[0] == PacketBlockLine::id) {
        PacketBlockLine d;
        if(!protocol_decode(payload, d))
            return;
        std::array<MapCell, MAP_BLOCK_LINE_MAX> cells;
        int n = map_block_line(d.start_x, d.start_y, d.start_z, d.end_x, d.end_y, d.end_z, cells.data());
        for(int i = 0; i < n; i++)
            touch(r, cells[i].x, cells[i].y, cells[i].z);
        touch(r, d.start_x, d.start_y, d.start_z);
    }
}

// The map edits so far as ordinary packets, on the demo's own map: every
// touched cell that is solid now is built in its colour (by one player whose
// colour is set for it and given back after), then every touched cell that
// is air now is removed. Builds go first so that no removal leaves a
// structure floating that the builds after it would have held.
template <class Add>
void keyframe_edits(Server& s, ServerRecorder& r, Add add) {
    if(r.touched.empty())
        return;
    const Map& map = s.map.world.map;
    std::map<uint32_t, std::vector<uint32_t>> solid; // colour -> cells, in a stable order
    std::vector<uint32_t> air;
    std::vector<uint32_t> cells(r.touched.begin(), r.touched.end());
    std::sort(cells.begin(), cells.end());
    for(uint32_t c : cells) {
        auto x = static_cast<int32_t>(c % MAP_WIDTH), y = static_cast<int32_t>(c / MAP_WIDTH % MAP_LENGTH),
             z = static_cast<int32_t>(c / (MAP_WIDTH * MAP_LENGTH));
        if(mapstore_is_solid(map, x, y, z))
            solid[mapstore_get_color(map, x, y, z) & 0xFFFFFFu].push_back(c);
        else
            air.push_back(c);
    }
    auto cell_packet = [&](uint8_t builder, uint8_t action, uint32_t c) {
        add(protocol_packet(PacketBlockAction{builder, action, static_cast<int32_t>(c % MAP_WIDTH),
                                              static_cast<int32_t>(c / MAP_WIDTH % MAP_LENGTH),
                                              static_cast<int32_t>(c / (MAP_WIDTH * MAP_LENGTH))}));
    };
    if(!solid.empty()) {
        // The builder: a player in the game, else a stand-in in a free slot
        // that leaves again once the builds are done.
        const ServerPlayer* builder = nullptr;
        for(const ServerPlayer& p : s.players)
            if(!builder && p.state == SlotState::Playing)
                builder = &p;
        int stand_in = -1;
        if(!builder)
            for(const ServerPlayer& p : s.players)
                if(stand_in < 0 && p.state == SlotState::Free)
                    stand_in = p.id;
        if(builder || stand_in >= 0) {
            uint8_t id = builder ? builder->id : static_cast<uint8_t>(stand_in);
            if(!builder)
                add(protocol_packet(PacketExistingPlayer{id, TEAM_SPECTATOR, 0, 1, 0, WireColor{}, "(map)"}));
            for(const auto& [color, list] : solid) {
                add(protocol_packet(PacketSetColor{id, protocol_color_from_store(color)}));
                for(uint32_t c : list)
                    cell_packet(id, BLOCK_ACTION_BUILD, c);
            }
            if(builder)
                add(protocol_packet(PacketSetColor{id, server_block_color(s, *builder)}));
            else
                add(protocol_packet(PacketPlayerLeft{id}));
        }
    }
    for(uint32_t c : air)
        cell_packet(0, BLOCK_ACTION_DESTROY, c);
}

// The whole game state as a joining spectator gets it (extensions, game
// state, players in the game, capture progress), then the map edits so far
// and where everyone in play is.
void keyframe(Server& s, ServerRecorder& r, uint32_t ms) {
    ByteWriter& out = r.scratch;
    demo_write_record(out, DemoRecordType::KeyframeStart, ms, {});
    auto add = [&](std::span<const uint8_t> packet) {
        demo_write_record(out, DemoRecordType::KeyframePacket, ms, packet);
    };
    add(protocol_packet(server_extensions()));
    PacketStateData state = s.state;
    state.player_id = DEMO_RECORDER_NONE;
    add(protocol_packet(state));
    for(const ServerPlayer& p : s.players)
        if(p.state == SlotState::Playing)
            add(protocol_packet(server_existing_player(s, p)));
    if(s.state.mode == GAME_MODE_TC) {
        const TcModeData& tc = s.state.tc;
        for(int k = 0; k < std::min<int>(tc.count, TcModeData::max_territories); k++) {
            const MatchTerritory& m = s.match.territories[k];
            if(m.capturing == tc.territories[k].team || m.capturing == MATCH_NO_TEAM)
                continue;
            add(protocol_packet(
                PacketProgressBar{static_cast<uint8_t>(k), m.capturing, static_cast<int8_t>(m.rate), m.progress}));
        }
    }
    keyframe_edits(s, r, add);
    std::vector<uint8_t> update = server_world_update(s, r.spectator);
    if(!update.empty())
        add(update);
    r.keyframes++;
    commit(r);
    r.file->flush();
}

struct OldDemo {
    fs::path path;
    fs::file_time_type time;
    uint64_t size;
};

// Removes the oldest demos of the folder until a whole new file fits its
// budget. Only regular files named *.kdemo are counted or removed.
void keep_folder_budget(ServerRecorder& r) {
    std::vector<OldDemo> demos;
    uint64_t total = 0;
    std::error_code e;
    for(fs::directory_iterator it(r.dir, e), end; !e && it != end; it.increment(e)) {
        std::error_code fe;
        if(it->path().extension() != ".kdemo" || it->symlink_status(fe).type() != fs::file_type::regular)
            continue;
        uint64_t size = it->file_size(fe);
        fs::file_time_type time = it->last_write_time(fe);
        if(fe)
            continue;
        demos.push_back({it->path(), time, size});
        total += size;
    }
    if(e)
        log_warn("cannot list the demo folder '%s': %s", r.dir.c_str(), e.message().c_str());
    // Demos still being written count at the size they will have.
    for(const std::unique_ptr<DemoFileWriter>& w : r.closing)
        for(OldDemo& d : demos)
            if(d.path == fs::path(w->path()) && w->bytes_appended() > d.size) {
                total += w->bytes_appended() - d.size;
                d.size = w->bytes_appended();
            }
    std::sort(demos.begin(), demos.end(),
              [](const OldDemo& a, const OldDemo& b) { return a.time != b.time ? a.time < b.time : a.path < b.path; });
    for(const OldDemo& d : demos) {
        if(total + r.file_limit <= r.folder_limit)
            break;
        std::error_code re;
        if(fs::remove(d.path, re)) {
            total -= d.size;
            log_info("removed the old demo '%s' (%.2f MiB) to keep the demo folder within %llu MiB",
                     d.path.filename().c_str(), static_cast<double>(d.size) / MIB,
                     static_cast<unsigned long long>(r.folder_limit / MIB));
        } else {
            log_warn("cannot remove the old demo '%s': %s", d.path.c_str(), re.message().c_str());
        }
    }
}

std::string free_path(const ServerRecorder& r, int64_t date, const std::string& map) {
    std::string name = demo_file_name(date, map);
    fs::path path = fs::path(r.dir) / name;
    std::string stem = name.substr(0, name.size() - 6);
    std::error_code e;
    for(int n = 2; fs::exists(fs::symlink_status(path, e)) && n < 1000; n++)
        path = fs::path(r.dir) / (stem + "-" + std::to_string(n) + ".kdemo");
    return path.string();
}

void begin_demo(Server& s, ServerRecorder& r, double now) {
    ServerMapData& m = s.map;
    // The demo's map must hold every edit so far: later edits are tracked.
    if(!m.stream || m.dirty || m.stream->edits != m.edits)
        server_map_refresh(s);
    keep_folder_budget(r);
    int64_t date = static_cast<int64_t>(std::time(nullptr));
    std::string path = free_path(r, date, m.name);
    if(!r.file->open(path)) {
        log_warn("demo '%s': %s; recording stopped until the next map", path.c_str(), r.file->error().c_str());
        r.file = std::make_unique<DemoFileWriter>();
        return;
    }
    DemoHeader h;
    h.protocol_revision = PROTOCOL_REVISION_4;
    h.recorder_id = DEMO_RECORDER_NONE;
    h.recorder_name = "korvid-server";
    h.server_name = s.options.name;
    std::string host = s.options.bind_address.empty() ? "0.0.0.0" : s.options.bind_address;
    h.server_address = "zev://" + host + ":" + std::to_string(s.bound_port ? s.bound_port : s.options.port);
    h.date = date;
    h.map_name = m.name;
    h.map_crc32 = m.stream->crc32;
    const std::vector<uint8_t>& bytes = m.stream->compressed;
    std::vector<std::span<const uint8_t>> pieces;
    for(size_t at = 0; at < bytes.size(); at += SERVER_MAP_PIECE)
        pieces.push_back(std::span<const uint8_t>(bytes).subspan(at, std::min(SERVER_MAP_PIECE, bytes.size() - at)));
    r.scratch.bytes.clear();
    if(!demo_write_header(r.scratch, h, pieces)) {
        log_warn("demo '%s': the map (%zu bytes) is too large for a demo; recording stopped until the next map",
                 path.c_str(), bytes.size());
        r.file->close();
        std::error_code e;
        fs::remove(path, e);
        return;
    }
    r.active = true;
    r.start = now;
    r.last_ms = 0;
    r.keyframes = 0;
    r.touched.clear();
    r.last_update = now;
    r.next_keyframe_ms = DEMO_KEYFRAME_INTERVAL_MS;
    commit(r);
    keyframe(s, r, 0);
    if(r.active)
        log_info("recording the demo '%s' of map '%s'", path.c_str(), m.name.c_str());
}

} // namespace

bool server_record_start(Server& server) {
    const ServerOptions& o = server.options;
    auto r = std::make_shared<ServerRecorder>();
    r->dir = o.record_dir;
    r->file_limit = static_cast<uint64_t>(o.record_file_limit) * MIB;
    r->folder_limit = static_cast<uint64_t>(o.record_folder_limit) * MIB;
    r->spectator.id = DEMO_RECORDER_NONE;
    r->spectator.state = SlotState::Playing;
    r->spectator.ext_256_players = true;
    std::error_code e;
    fs::create_directories(r->dir, e);
    if(e || !fs::is_directory(r->dir, e)) {
        log_error("cannot use the demo folder '%s': %s", r->dir.c_str(), e ? e.message().c_str() : "not a folder");
        return false;
    }
    log_info("recording demos into '%s' (at most %d MiB a file, %d MiB in all)", r->dir.c_str(), o.record_file_limit,
             o.record_folder_limit);
    server.recorder = r;
    begin_demo(server, *r, server_clock());
    return true;
}

void server_record_stop(Server& server) {
    if(!server.recorder)
        return;
    end_demo(*server.recorder, "finished");
    close_finished(*server.recorder, true);
    server.recorder.reset();
}

void server_record_broadcast(Server& server, std::span<const uint8_t> packet) {
    if(!server.recorder || !server.recorder->active || packet.empty())
        return;
    ServerRecorder& r = *server.recorder;
    if(packet[0] == PacketBlockAction::id || packet[0] == PacketBlockLine::id)
        note_edit(r, packet);
    record(r, packet);
}

void server_record_team(Server& server, std::span<const uint8_t> packet, int8_t team) {
    if(team == TEAM_SPECTATOR)
        server_record_broadcast(server, packet);
}

void server_record_map_loaded(Server& server) {
    if(!server.recorder)
        return;
    end_demo(*server.recorder, "finished with its map");
    server.recorder->pending = true;
}

void server_record_service(Server& server, double now) {
    if(!server.recorder)
        return;
    ServerRecorder& r = *server.recorder;
    close_finished(r, false);
    if(r.pending) {
        r.pending = false;
        begin_demo(server, r, now);
    }
    if(!r.active)
        return;
    if(r.file->failed()) {
        end_demo(r, "failed");
        return;
    }
    if(now - r.last_update >= SERVER_WORLD_UPDATE_INTERVAL) {
        r.last_update = now;
        std::vector<uint8_t> update = server_world_update(server, r.spectator);
        if(!update.empty())
            record(r, update);
    }
    uint32_t ms = elapsed_ms(r, now);
    if(r.active && ms >= r.next_keyframe_ms) {
        r.next_keyframe_ms += DEMO_KEYFRAME_INTERVAL_MS;
        if(r.next_keyframe_ms <= ms) // a long stall: the next one 10 s from now
            r.next_keyframe_ms = ms + DEMO_KEYFRAME_INTERVAL_MS;
        keyframe(server, r, ms);
    }
}

std::string server_record_path(const Server& server) {
    return server.recorder && server.recorder->active ? server.recorder->file->path() : std::string();
}
