// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server demo recording: the program with bots records a round that
// reads back whole (header, map, time order, keyframes, the bots' world
// updates); a map change starts a new demo; the per-file and folder limits.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <enet/enet.h>

#include "common/child_process.h"
#include "demo/demo.h"
#include "server/match.h"
#include "server/record.h"
#include "server/server.h"
#include "server_fixture.h"
#include "world/map.h"
#include "world/mapstore.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> demos_in(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code e;
    for(fs::directory_iterator it(dir, e), end; !e && it != end; it.increment(e))
        if(it->path().extension() == ".kdemo")
            out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<DemoRecord> records_of(DemoReader& r, DemoNext& end) {
    std::vector<DemoRecord> out;
    DemoRecord rec;
    while((end = demo_reader_next(r, rec)) == DemoNext::Record)
        out.push_back(rec);
    return out;
}

} // namespace

// The real program with four bots on the test terrain for about 22 s.
TEST(ServerRecord, ProgramRecordsARoundThatReadsBackWhole) {
    using namespace server_test;
    const fs::path cwd = fs::current_path();
    const fs::path dir = cwd / "demos";
    ChildProcess server;
    ASSERT_TRUE(
        server.start({std::string(KORVID_RUNTIME_DIR) + "/korvid-server", "--bots", "4", "--record", dir.string(),
                      "--map", terrain_file(), "--bind", "127.0.0.1", "--port", "0", "--name", "Recording server"},
                     cwd.string(), (cwd / "record_server.log").string()));
    // Recording starts with the server; give it a round's worth of play.
    std::this_thread::sleep_for(std::chrono::milliseconds(22500));
    kill(server.pid, SIGINT);
    ASSERT_EQ(server.wait_exit(20), 0) << server.output();
    const std::string log = server.output();
    EXPECT_NE(log.find("recording the demo '"), std::string::npos) << log;
    EXPECT_NE(log.find("' finished: "), std::string::npos) << log;

    std::vector<fs::path> files = demos_in(dir);
    ASSERT_EQ(files.size(), 1u) << log;
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(name.ends_with("-server_test_terrain.kdemo")) << name;
    EXPECT_EQ(name.size(), std::string("YYYY-MM-DD_HH-MM-SS-server_test_terrain.kdemo").size()) << name;

    DemoReader r;
    std::string error;
    ASSERT_TRUE(demo_reader_load(r, files[0].c_str(), error)) << error;
    EXPECT_EQ(r.header.version, DEMO_FORMAT_VERSION);
    EXPECT_EQ(r.header.protocol_revision, PROTOCOL_REVISION_4);
    EXPECT_EQ(r.header.recorder_id, DEMO_RECORDER_NONE);
    EXPECT_EQ(r.header.recorder_name, "korvid-server");
    EXPECT_EQ(r.header.server_name, "Recording server");
    EXPECT_TRUE(r.header.server_address.starts_with("zev://127.0.0.1:")) << r.header.server_address;
    EXPECT_EQ(r.header.map_name, "server_test_terrain");
    EXPECT_NEAR(static_cast<double>(r.header.date), static_cast<double>(std::time(nullptr)), 120.0);
    // Pieces as a client receives them.
    for(size_t i = 0; i < r.map_pieces.size(); i++)
        EXPECT_EQ(r.map_pieces[i].size(), i + 1 < r.map_pieces.size()
                                              ? SERVER_MAP_PIECE
                                              : r.map_size - SERVER_MAP_PIECE * (r.map_pieces.size() - 1));

    // The map is the server's own copy: the same CRC as a server that loads
    // the same file computes, and it passes its check.
    std::vector<uint8_t> vxl;
    ASSERT_TRUE(demo_map_inflate(r, vxl, error)) << error;
    {
        Server reference;
        ServerOptions o = test_options();
        ASSERT_TRUE(server_prepare(reference, o));
        EXPECT_EQ(r.header.map_crc32, reference.map.stream->crc32);
    }

    DemoNext end = DemoNext::Record;
    std::vector<DemoRecord> records = records_of(r, end);
    EXPECT_EQ(end, DemoNext::End); // whole: in time order, every length right
    std::vector<uint32_t> keyframes;
    std::set<uint8_t> updated; // players seen in world updates
    std::map<uint8_t, float> first_x, last_x;
    std::set<uint8_t> keyframe_players;
    uint32_t last_update = 0, longest_gap = 0;
    for(const DemoRecord& rec : records) {
        if(rec.type == DemoRecordType::KeyframeStart) {
            keyframes.push_back(rec.time_ms);
            continue;
        }
        const uint8_t id = rec.packet[0];
        const PacketInfo& info = protocol_packet_info(PacketSource::Server, id);
        ASSERT_NE(info.name, nullptr) << "unknown packet " << int(id) << " at " << rec.time_ms;
        EXPECT_GE(rec.packet.size() - 1, info.min_size) << info.name;
        if(rec.type == DemoRecordType::KeyframePacket && keyframes.size() == 1 && id == PacketExistingPlayer::id) {
            PacketExistingPlayer e;
            ASSERT_TRUE(protocol_decode(rec.packet.subspan(1), e));
            keyframe_players.insert(e.player_id);
        }
        if(rec.type == DemoRecordType::Packet && id == PacketWorldUpdate::id) {
            PacketWorldUpdate u;
            ASSERT_TRUE(protocol_decode(rec.packet.subspan(1), u));
            EXPECT_TRUE(u.long_form);
            for(const WorldUpdatePlayer& p : u.players) {
                updated.insert(p.player_id);
                if(!first_x.count(p.player_id))
                    first_x[p.player_id] = p.x;
                last_x[p.player_id] = p.x;
            }
            if(last_update)
                longest_gap = std::max(longest_gap, rec.time_ms - last_update);
            last_update = rec.time_ms;
        }
    }
    // Keyframes at the start and every 10 s after.
    ASSERT_GE(keyframes.size(), 3u);
    EXPECT_EQ(keyframes[0], 0u);
    for(size_t i = 1; i < keyframes.size(); i++)
        EXPECT_NEAR(static_cast<double>(keyframes[i]), 10000.0 * static_cast<double>(i), 250.0);
    EXPECT_EQ(keyframe_players, (std::set<uint8_t>{28, 29, 30, 31}));
    // Every bot's movement is there, ten updates a second.
    EXPECT_EQ(updated, (std::set<uint8_t>{28, 29, 30, 31}));
    int moved = 0;
    for(auto [id, x] : first_x)
        moved += std::abs(last_x[id] - x) > 1.0F;
    EXPECT_GE(moved, 1);
    EXPECT_GT(records.back().time_ms, 20000u);
    EXPECT_LT(longest_gap, 1000u);
}

// The demo holds what a spectator client receives: from the spectator's own
// join on, the packets other than world updates are the same, in the same
// order, and the world updates show the same players.
TEST(ServerRecord, DemoHoldsWhatASpectatorReceives) {
    using namespace server_test;
    const fs::path dir = fs::current_path() / "spectated";
    ServerOptions o = test_options();
    o.bots = 4;
    o.record_dir = dir.string();
    RunningServer srv(o);
    ASSERT_TRUE(srv.prepared);
    std::string path;
    {
        auto lock = srv.lock();
        ASSERT_TRUE(server_record_start(srv.server));
        path = server_record_path(srv.server);
    }
    TestClient spectator;
    ASSERT_TRUE(spectator.load_map(srv.port()));
    const uint8_t self = spectator.game_state.player_id;
    spectator.clear();
    spectator.send(PacketExistingPlayer{self, TEAM_SPECTATOR, 0, 2, 0, {1, 2, 3}, "Watcher"});
    // Besides the bots' play: a console message and a grenade blast on the
    // west plateau (chat, a map edit and its cells for the next keyframe).
    const double until = server_clock() + 4.0;
    bool said = false, blasted = false;
    while(server_clock() < until) {
        spectator.pump(10);
        if(!said && server_clock() > until - 3.0) {
            auto lock = srv.lock();
            server_console_command(srv.server, "say hello, spectators");
            said = true;
        }
        if(!blasted && server_clock() > until - 2.0) {
            auto lock = srv.lock();
            server_grenade_explode(srv.server, 28, vec3_wire_to_game({60.5F, 100.5F, 40.5F}));
            blasted = true;
        }
    }
    {
        auto lock = srv.lock();
        server_record_stop(srv.server);
    }
    const double drain = server_clock() + 0.5; // what was in flight at the stop
    while(server_clock() < drain)
        spectator.pump(10);

    auto is_own_spawn = [&](uint8_t id, std::span<const uint8_t> payload) {
        return id == PacketCreatePlayer::id && !payload.empty() && payload[0] == self;
    };
    // The watcher's own properties come to it whole and to the recorder as
    // another player's (without health, blocks and grenades): not compared.
    auto is_own_properties = [&](uint8_t id, std::span<const uint8_t> payload) {
        return id == PacketPlayerProperties::id && payload.size() > 1 && payload[1] == self;
    };
    std::vector<Bytes> live;
    std::set<uint8_t> live_updated;
    bool joined = false;
    for(const Received& r : spectator.inbox) {
        joined = joined || is_own_spawn(r.id, r.payload);
        if(!joined)
            continue;
        if(is_own_properties(r.id, r.payload))
            continue;
        if(r.id == PacketWorldUpdate::id) {
            PacketWorldUpdate u;
            ASSERT_TRUE(protocol_decode(r.payload, u));
            for(const WorldUpdatePlayer& p : u.players)
                live_updated.insert(p.player_id);
            continue;
        }
        Bytes packet = {r.id};
        packet.insert(packet.end(), r.payload.begin(), r.payload.end());
        live.push_back(packet);
    }
    ASSERT_TRUE(joined);

    DemoReader r;
    std::string error;
    ASSERT_TRUE(demo_reader_load(r, path.c_str(), error)) << error;
    DemoNext end = DemoNext::Record;
    std::vector<Bytes> recorded;
    std::set<uint8_t> recorded_updated;
    joined = false;
    for(const DemoRecord& rec : records_of(r, end)) {
        if(rec.type != DemoRecordType::Packet)
            continue;
        joined = joined || is_own_spawn(rec.packet[0], rec.packet.subspan(1));
        if(!joined)
            continue;
        if(is_own_properties(rec.packet[0], rec.packet.subspan(1)))
            continue;
        if(rec.packet[0] == PacketWorldUpdate::id) {
            PacketWorldUpdate u;
            ASSERT_TRUE(protocol_decode(rec.packet.subspan(1), u));
            for(const WorldUpdatePlayer& p : u.players)
                recorded_updated.insert(p.player_id);
            continue;
        }
        recorded.emplace_back(rec.packet.begin(), rec.packet.end());
    }
    EXPECT_EQ(end, DemoNext::End);
    ASSERT_TRUE(joined);
    std::set<uint8_t> kinds;
    for(const Bytes& b : recorded)
        kinds.insert(b[0]);
    for(uint8_t id : {PacketCreatePlayer::id, PacketChatMessage::id, PacketBlockAction::id})
        EXPECT_TRUE(kinds.count(id)) << "no packet " << int(id) << " recorded";
    ASSERT_GE(live.size(), recorded.size());
    for(size_t i = 0; i < recorded.size(); i++)
        ASSERT_EQ(recorded[i], live[i]) << "packet " << i << " of " << recorded.size() << " (id " << int(recorded[i][0])
                                        << " recorded, " << int(live[i][0]) << " received)";
    EXPECT_EQ(recorded_updated, (std::set<uint8_t>{28, 29, 30, 31}));
    EXPECT_EQ(live_updated, recorded_updated);
}

// A keyframe's map edits rebuild the server's map from the demo's own map:
// builds in two colours (one of them over a cell blasted before), a blast,
// digging, a block line.
TEST(ServerRecord, KeyframeEditsRebuildTheMap) {
    using namespace server_test;
    ServerOptions o = test_options();
    o.bots = 2;
    o.record_dir = (fs::current_path() / "edits").string();
    Server s;
    ASSERT_TRUE(server_prepare(s, o));
    ASSERT_TRUE(server_record_start(s));
    const std::string path = server_record_path(s);
    ServerPlayer& builder = s.players[31];
    ASSERT_EQ(builder.state, SlotState::Playing);
    auto build = [&](int32_t x, int32_t y, int32_t z, WireColor color) {
        server_set_block_color(s, builder, color);
        server_broadcast(s, protocol_packet(PacketSetColor{builder.id, color}));
        mapstore_set(s.map.world.map, x, y, z, protocol_color_to_store(color));
        server_map_edit(s, protocol_packet(PacketBlockAction{builder.id, BLOCK_ACTION_BUILD, x, y, z}));
    };
    server_grenade_explode(s, builder.id, vec3_wire_to_game({60.5F, 100.5F, 40.5F}));
    build(60, 100, 40, WireColor{10, 20, 30}); // into the crater
    build(61, 100, 39, WireColor{200, 100, 50});
    build(61, 100, 38, WireColor{10, 20, 30});
    for(int32_t z = 39; z <= 41; z++)
        server_remove_block(s, 20, 20, z);
    server_map_edit(s, protocol_packet(PacketBlockAction{builder.id, BLOCK_ACTION_DESTROY_THREE, 20, 20, 40}));
    std::array<MapCell, MAP_BLOCK_LINE_MAX> cells;
    int n = map_block_line(70, 70, 39, 70, 75, 39, cells.data());
    for(int i = 0; i < n; i++)
        mapstore_set(s.map.world.map, cells[i].x, cells[i].y, cells[i].z, protocol_color_to_store(server_block_color(s, builder)));
    server_map_edit(s, protocol_packet(PacketBlockLine{builder.id, 70, 70, 39, 70, 75, 39}));
    const WireColor own{1, 2, 3};
    server_set_block_color(s, builder, own);
    server_record_service(s, server_clock() + 10.5); // the keyframe at 10 s
    const std::vector<uint8_t> want = mapstore_encode(s.map.world.map);
    server_record_stop(s);

    DemoReader r;
    std::string error;
    ASSERT_TRUE(demo_reader_load(r, path.c_str(), error)) << error;
    std::vector<uint8_t> vxl;
    ASSERT_TRUE(demo_map_inflate(r, vxl, error)) << error;
    Map map;
    ASSERT_EQ(mapstore_create(map, 512, 512, 64, vxl), 1);
    ASSERT_NE(mapstore_encode(map), want); // the edits changed it
    // The last keyframe applied as a client applies these packets.
    DemoNext end = DemoNext::Record;
    std::vector<DemoRecord> records = records_of(r, end);
    ASSERT_EQ(end, DemoNext::End);
    size_t last = 0;
    for(size_t i = 0; i < records.size(); i++)
        if(records[i].type == DemoRecordType::KeyframeStart)
            last = i;
    ASSERT_GE(records[last].time_ms, 10000u);
    std::array<WireColor, 256> colors{}, joined{};
    int builds = 0;
    for(size_t i = last + 1; i < records.size() && records[i].type == DemoRecordType::KeyframePacket; i++) {
        std::span<const uint8_t> payload = records[i].packet.subspan(1);
        switch(records[i].packet[0]) {
        case PacketExistingPlayer::id: {
            PacketExistingPlayer e;
            ASSERT_TRUE(protocol_decode(payload, e));
            colors[e.player_id] = joined[e.player_id] = e.color;
            break;
        }
        case PacketSetColor::id: {
            PacketSetColor c;
            ASSERT_TRUE(protocol_decode(payload, c));
            colors[c.player_id] = c.color;
            break;
        }
        case PacketBlockAction::id: {
            PacketBlockAction a;
            ASSERT_TRUE(protocol_decode(payload, a));
            ASSERT_TRUE(a.action == BLOCK_ACTION_BUILD || a.action == BLOCK_ACTION_DESTROY);
            builds += a.action == BLOCK_ACTION_BUILD;
            if(a.action == BLOCK_ACTION_BUILD)
                mapstore_set(map, a.x, a.y, a.z, protocol_color_to_store(colors[a.player_id]));
            else
                mapstore_remove(map, a.x, a.y, a.z);
            break;
        }
        default: break;
        }
    }
    EXPECT_EQ(mapstore_encode(map), want);
    EXPECT_GE(builds, 3 + n);
    // Every player keeps its own colour after the builds.
    for(size_t id = 0; id < colors.size(); id++) {
        EXPECT_EQ(colors[id].red, joined[id].red) << id;
        EXPECT_EQ(colors[id].green, joined[id].green) << id;
        EXPECT_EQ(colors[id].blue, joined[id].blue) << id;
    }
    EXPECT_EQ(joined[builder.id].red, own.red);
    mapstore_free(map);
}

// A write error (here the process's file size limit) ends the demo with a
// warning; the server goes on, and the next map starts a new demo.
TEST(ServerRecord, WriteErrorStopsTheDemoAndTheGameGoesOn) {
    using namespace server_test;
    ServerOptions o = test_options();
    o.record_dir = (fs::current_path() / "failing").string();
    Server s;
    ASSERT_TRUE(server_prepare(s, o));
    ASSERT_TRUE(server_record_start(s));
    const std::string first = server_record_path(s);
    ASSERT_FALSE(first.empty());

    std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::vector<uint8_t> line =
        protocol_packet(PacketChatMessage{SERVER_SAY_SENDER, CHAT_SYSTEM, std::string(SERVER_CHAT_MAX, 'y')});
    testing::internal::CaptureStderr();
    const double until = server_clock() + 10.0;
    while(!server_record_path(s).empty() && server_clock() < until) {
        for(int i = 0; i < 100; i++)
            server_record_broadcast(s, line);
        server_record_service(s, server_clock());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for(int i = 0; i < 50; i++) { // the writer ends; the next calls close the failed demo
        server_record_service(s, server_clock());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_EQ(server_record_path(s), "");
    EXPECT_NE(log.find("WARN"), std::string::npos) << log;
    EXPECT_NE(log.find("write failed"), std::string::npos) << log;
    EXPECT_NE(log.find("recording stopped until the next map"), std::string::npos) << log;

    // The next map records again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(server_match_change_map(s, -1));
    server_record_service(s, server_clock());
    EXPECT_FALSE(server_record_path(s).empty());
    EXPECT_NE(server_record_path(s), first);
    server_record_stop(s);
}

// In the server library: a map change ends a demo and begins the next; the
// folder keeps its budget by removing the oldest demos only; a demo stops at
// its own limit and still reads back whole.
TEST(ServerRecord, MapChangesAndLimits) {
    using namespace server_test;
    const fs::path dir = fs::current_path() / "limits";
    fs::create_directories(dir);
    // Three old demos of 1 MiB (oldest first) and a file that is no demo.
    std::vector<uint8_t> mib(1 << 20, 7);
    const auto now = fs::file_time_type::clock::now();
    for(int i = 0; i < 3; i++) {
        fs::path old = dir / ("old-" + std::to_string(i) + ".kdemo");
        ASSERT_TRUE(file_write_atomic(old.c_str(), mib));
        fs::last_write_time(old, now - std::chrono::hours(3 - i));
    }
    ASSERT_TRUE(file_write_atomic((dir / "notes.txt").c_str(), mib));

    ServerOptions o = test_options();
    o.record_dir = dir.string();
    o.record_file_limit = 2;
    o.record_folder_limit = 4;
    Server server;
    ASSERT_TRUE(server_prepare(server, o));
    ASSERT_TRUE(server_record_start(server));
    // Room for a whole new file: 2 MiB of old demos stay beside it.
    EXPECT_FALSE(fs::exists(dir / "old-0.kdemo"));
    EXPECT_TRUE(fs::exists(dir / "old-1.kdemo"));
    EXPECT_TRUE(fs::exists(dir / "old-2.kdemo"));
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
    const std::string first = server_record_path(server);
    ASSERT_FALSE(first.empty());

    // A map change: the first demo ends with the old map, the next one starts
    // at the next service call.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // another second for another name
    ASSERT_TRUE(server_match_change_map(server, -1));
    EXPECT_EQ(server_record_path(server), "");
    server_record_service(server, server_clock());
    const std::string second = server_record_path(server);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);

    // Chat lines until the second demo reaches its limit.
    const std::vector<uint8_t> line =
        protocol_packet(PacketChatMessage{SERVER_SAY_SENDER, CHAT_SYSTEM, std::string(SERVER_CHAT_MAX, 'x')});
    for(int i = 0; i < 20000 && !server_record_path(server).empty(); i++)
        server_record_broadcast(server, line);
    EXPECT_EQ(server_record_path(server), "");
    server_record_stop(server);

    for(const std::string& path : {first, second}) {
        DemoReader r;
        std::string error;
        ASSERT_TRUE(demo_reader_load(r, path.c_str(), error)) << error;
        EXPECT_LE(r.bytes.size(), size_t(2) << 20) << path;
        DemoNext end = DemoNext::Record;
        std::vector<DemoRecord> records = records_of(r, end);
        EXPECT_EQ(end, DemoNext::End) << path;
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].type, DemoRecordType::KeyframeStart);
    }
    EXPECT_GT(fs::file_size(second), size_t(1900) << 10);
}
