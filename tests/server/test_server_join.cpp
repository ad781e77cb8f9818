// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server connection handling over real ENet on 127.0.0.1: the join
// timeout, the cap on connections from one address, refusals answered past
// ENet's peer headroom, and edits made while a player loads the map.
#include <libdeflate.h>

#include <memory>

#include "server/bots.h"
#include "server/match.h"
#include "server_fixture.h"
#include "world/map.h"

using namespace server_test;

namespace {

// Waits for the disconnect while keeping the host serviced; nothing after `seconds`.
std::optional<uint32_t> code_of(TestClient& client, double seconds = 5.0) {
    return client.wait_disconnect(seconds);
}

// Starts a connect and services the host only until ENet reports it
// connected or refused (a refusal can arrive before the connect is reported);
// the acknowledgement that completes the connect on the server goes out.
void connect_then_stop(TestClient& client, uint16_t port) {
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    client.peer = enet_host_connect(client.host, &a, 1, PROTOCOL_REVISION_4);
    ASSERT_TRUE(client.peer);
    client.connected = true; // until the disconnect event
    auto until = TestClient::now() + 3.0;
    ENetEvent e;
    while(TestClient::now() < until)
        if(enet_host_service(client.host, &e, 10) > 0) {
            if(e.type == ENET_EVENT_TYPE_CONNECT) {
                enet_host_flush(client.host);
                return;
            }
            if(e.type == ENET_EVENT_TYPE_DISCONNECT) {
                client.connected = false;
                client.disconnect_code = e.data;
                return;
            }
        }
    ADD_FAILURE() << "no answer to the connect";
}

// The test terrain with a random colour on every column top: about 800 KB of
// zlib data that does not shrink, several send windows long.
std::string noisy_terrain_file() {
    static const std::string path = [] {
        std::string p = "server_test_noisy.vxl";
        Bytes vxl = terrain_vxl();
        uint32_t state = 12345;
        for(size_t column = 0; column < vxl.size(); column += 8)
            for(size_t i = 4; i < 7; i++) {
                state = state * 1664525u + 1013904223u;
                vxl[column + i] = static_cast<uint8_t>(state >> 24);
            }
        EXPECT_TRUE(file_write_atomic(p.c_str(), vxl));
        return p;
    }();
    return path;
}

// What a client does with the edits it is told of, on its own copy of the map.
void apply_edit(Map& m, const Received& r, uint32_t color) {
    PacketBlockAction a;
    PacketBlockLine l;
    if(r.id == PacketBlockAction::id && protocol_decode(r.payload, a)) {
        if(a.action == BLOCK_ACTION_BUILD)
            mapstore_set(m, a.x, a.y, a.z, color);
        else if(a.action == BLOCK_ACTION_DESTROY)
            mapstore_remove(m, a.x, a.y, a.z);
    } else if(r.id == PacketBlockLine::id && protocol_decode(r.payload, l)) {
        std::array<MapCell, MAP_BLOCK_LINE_MAX> cells;
        int n = map_block_line(l.start_x, l.start_y, l.start_z, l.end_x, l.end_y, l.end_z, cells.data());
        for(int i = 0; i < n; i++)
            if(!mapstore_is_solid(m, cells[i].x, cells[i].y, cells[i].z))
                mapstore_set(m, cells[i].x, cells[i].y, cells[i].z, color);
    }
}

// The map a client ends up with: the pieces it was sent, then every edit in
// the order received, each build in its builder's colour as last told.
Bytes map_as_received(const std::deque<Received>& inbox) {
    Bytes compressed;
    for(const Received& r : inbox)
        if(r.id == PacketMapChunk::id)
            compressed.insert(compressed.end(), r.payload.begin(), r.payload.end());
    Bytes vxl(8 << 20);
    size_t n = 0;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    libdeflate_result inflated =
        libdeflate_zlib_decompress(d, compressed.data(), compressed.size(), vxl.data(), vxl.size(), &n);
    libdeflate_free_decompressor(d);
    if(inflated != LIBDEFLATE_SUCCESS)
        return {};
    vxl.resize(n);
    World mine;
    if(!mapstore_create(mine.map, 512, 512, 64, std::span<const uint8_t>(vxl)))
        return {};
    std::array<uint32_t, 256> colors{};
    for(const Received& r : inbox) {
        PacketExistingPlayer e;
        PacketSetColor c;
        PacketBlockAction a;
        PacketBlockLine l;
        if(r.id == PacketExistingPlayer::id && protocol_decode(r.payload, e))
            colors[e.player_id] = protocol_color_to_store(e.color);
        else if(r.id == PacketSetColor::id && protocol_decode(r.payload, c))
            colors[c.player_id] = protocol_color_to_store(c.color);
        else if(r.id == PacketBlockAction::id && protocol_decode(r.payload, a))
            apply_edit(mine.map, r, colors[a.player_id]);
        else if(r.id == PacketBlockLine::id && protocol_decode(r.payload, l))
            apply_edit(mine.map, r, colors[l.player_id]);
    }
    return mapstore_encode(mine.map);
}

// A player on the west plateau (top at z = 40) who builds on the cells around
// it at z = 39 and digs them out again, in changing colours; it keeps its own
// list of what stands, so every edit it makes is one the server accepts.
struct Digger {
    TestClient client;
    std::vector<std::pair<int32_t, int32_t>> built;
    uint8_t tool = 255;
    uint32_t rng = 1;

    uint32_t next(uint32_t n) {
        rng = rng * 1664525u + 1013904223u;
        return (rng >> 8) % n;
    }
    void hold(uint8_t t) {
        if(tool != t)
            client.send(PacketSetTool{0, t});
        tool = t;
    }
    bool stands(int32_t x, int32_t y) const {
        return std::find(built.begin(), built.end(), std::pair{x, y}) != built.end();
    }
    // One accepted edit: a block, a line along a row, a dig or a new colour first.
    void edit() {
        if(next(4) == 0)
            client.send(PacketSetColor{0, {static_cast<uint8_t>(next(256)), static_cast<uint8_t>(next(256)), 0x40}});
        if(!built.empty() && next(2) == 0) {
            size_t i = next(static_cast<uint32_t>(built.size()));
            hold(TOOL_SPADE);
            client.send(PacketBlockAction{0, BLOCK_ACTION_DESTROY, built[i].first, built[i].second, 39});
            built.erase(built.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
        hold(TOOL_BLOCK);
        int32_t y = 98 + static_cast<int32_t>(next(2)) * 4; // rows clear of the digger's own cell (61, 100)
        if(next(3) == 0 && !(stands(59, y) && stands(60, y) && stands(61, y))) {
            client.send(PacketBlockLine{0, 59, y, 39, 61, y, 39});
            for(int32_t x = 59; x <= 61; x++)
                if(!stands(x, y))
                    built.emplace_back(x, y);
            return;
        }
        for(;;) {
            int32_t x = 59 + static_cast<int32_t>(next(5));
            y = 98 + static_cast<int32_t>(next(5));
            if((x == 61 && y == 100) || stands(x, y))
                continue;
            client.send(PacketBlockAction{0, BLOCK_ACTION_BUILD, x, y, 39});
            built.emplace_back(x, y);
            return;
        }
    }
};

// Sends a chat line and waits (up to 10 s) for it to come back to `to`.
bool chat_reaches(TestClient& from, TestClient& to, const std::string& text) {
    from.send(PacketChatMessage{0, CHAT_ALL, text});
    auto until = TestClient::now() + 10.0;
    while(TestClient::now() < until) {
        from.pump(0);
        for(const Received& r : to.inbox) {
            PacketChatMessage m;
            if(r.id == PacketChatMessage::id && protocol_decode(r.payload, m) && m.message == text)
                return true;
        }
        to.pump(10);
    }
    return false;
}

} // namespace

TEST(ServerJoin, EditsWhileTheMapLoadsReachTheJoiningPlayer) {
    for(uint32_t revision : {PROTOCOL_REVISION_3, PROTOCOL_REVISION_4}) {
        SCOPED_TRACE(revision);
        ServerOptions o = test_options();
        o.map_path = noisy_terrain_file();
        RunningServer srv(o);
        ASSERT_TRUE(srv.prepared);
        TestClient editor, joiner;
        auto joined = editor.join(srv.port(), "Editor", 0);
        ASSERT_TRUE(joined);
        place_player(srv, joined->player_id, {61.5f, 100.5f, standing_z(40)});
        uint32_t color = protocol_color_to_store({0x10, 0x20, 0x30}); // the fixture's join colour

        // The joiner gets the map start, then stops servicing its host: the
        // server's window of pieces fills and the rest waits.
        ASSERT_TRUE(joiner.connect(srv.port(), revision));
        auto init = joiner.wait_for(PacketHandshakeInit::id);
        ASSERT_TRUE(init);
        joiner.send(PacketHandshakeReturn{init->payload});
        joiner.send(protocol_client_extensions());
        ASSERT_TRUE(joiner.wait_for(PacketMapStart::id));

        editor.send(PacketSetTool{0, TOOL_BLOCK});
        for(int32_t x : {60, 61, 62})
            editor.send(PacketBlockAction{0, BLOCK_ACTION_BUILD, x, 100, 39});
        editor.send(PacketBlockLine{0, 60, 102, 39, 62, 102, 39});
        editor.send(PacketSetTool{0, TOOL_SPADE});
        editor.send(PacketBlockAction{0, BLOCK_ACTION_DESTROY, 62, 101, 40});
        editor.send(PacketBlockAction{0, BLOCK_ACTION_DESTROY, 61, 100, 39});
        ASSERT_TRUE(chat_reaches(editor, editor, "edits made"));
        {
            auto lock = srv.lock();
            ASSERT_TRUE(mapstore_is_solid(srv.server.map.world.map, 60, 102, 39));
            ASSERT_FALSE(mapstore_is_solid(srv.server.map.world.map, 62, 101, 40));
            ASSERT_NE(srv.server.players[1].state, SlotState::Joining); // still loading
        }

        if(revision == PROTOCOL_REVISION_4)
            joiner.send(PacketMapCached{0});
        ASSERT_TRUE(joiner.wait_for(PacketStateData::id, 10.0));
        ASSERT_TRUE(chat_reaches(editor, joiner, "after the state"));

        // The joiner's map: the pieces, then every edit in the order received.
        Bytes compressed;
        for(const Received& r : joiner.inbox)
            if(r.id == PacketMapChunk::id)
                compressed.insert(compressed.end(), r.payload.begin(), r.payload.end());
        Bytes vxl(8 << 20);
        size_t n = 0;
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        ASSERT_EQ(libdeflate_zlib_decompress(d, compressed.data(), compressed.size(), vxl.data(), vxl.size(), &n),
                  LIBDEFLATE_SUCCESS);
        libdeflate_free_decompressor(d);
        vxl.resize(n);
        World mine;
        ASSERT_TRUE(mapstore_create(mine.map, 512, 512, 64, std::span<const uint8_t>(vxl)));
        size_t edits = 0;
        for(const Received& r : joiner.inbox) {
            edits += r.id == PacketBlockAction::id || r.id == PacketBlockLine::id;
            apply_edit(mine.map, r, color);
        }
        EXPECT_EQ(edits, 6u);
        auto lock = srv.lock();
        EXPECT_TRUE(mapstore_encode(mine.map) == mapstore_encode(srv.server.map.world.map));
    }
}

// Joiners come in while a player builds and digs, with edits made in every
// stage of each join (connected, map announced, pieces on the way, game state
// received, in the game) and recompressions of the map starting all along:
// every joiner's map plus the edits it receives equals the server's map.
TEST(ServerJoin, EveryJoinersMapEqualsTheServersWhateverStageTheEditsFall) {
    constexpr int RUNS = 6;
    for(int run = 0; run < RUNS; run++) {
        SCOPED_TRACE(run);
        ServerOptions o = test_options();
        o.map_path = noisy_terrain_file();
        RunningServer srv(o);
        ASSERT_TRUE(srv.prepared);
        Digger digger;
        digger.rng = static_cast<uint32_t>(run) + 1;
        auto joined = digger.client.join(srv.port(), "Digger", 0);
        ASSERT_TRUE(joined);
        place_player(srv, joined->player_id, {61.5f, 100.5f, standing_z(40)});
        {
            auto lock = srv.lock();
            srv.server.map.refresh_edits = 1 + static_cast<uint64_t>(run % 3); // copies taken all the time
            srv.server.map.refresh_quiet = 0.05;
        }
        uint64_t expected = 0;
        auto edits_made = [&](int count) {
            for(int i = 0; i < count; i++)
                digger.edit();
            expected += static_cast<uint64_t>(count);
            for(int i = 0; i < 500; i++) {
                digger.client.pump(5);
                auto lock = srv.lock();
                if(srv.server.map.edits >= expected)
                    return srv.server.map.edits == expected;
            }
            return false;
        };

        // Two joiners two stages apart, of either revision.
        struct Joiner {
            TestClient client;
            uint32_t revision;
            int stage = 0;
        };
        std::array<Joiner, 2> joiners{Joiner{{}, run % 2 ? PROTOCOL_REVISION_3 : PROTOCOL_REVISION_4},
                                      Joiner{{}, run % 2 ? PROTOCOL_REVISION_4 : PROTOCOL_REVISION_3}};
        auto advance = [&](Joiner& j) {
            TestClient& c = j.client;
            switch(j.stage++) {
            case 0: // connected, the handshake under way
                ASSERT_TRUE(c.connect(srv.port(), j.revision));
                break;
            case 1: { // the map announced (revision 4 waits for the cache answer)
                auto init = c.wait_for(PacketHandshakeInit::id);
                ASSERT_TRUE(init);
                c.send(PacketHandshakeReturn{init->payload});
                c.send(protocol_client_extensions());
                ASSERT_TRUE(c.wait_for(PacketMapStart::id));
                break;
            }
            case 2: // pieces on the way; the window fills while the joiner waits
                if(j.revision == PROTOCOL_REVISION_4)
                    c.send(PacketMapCached{0});
                for(int i = 0; i < 5; i++)
                    c.pump(5);
                break;
            case 3: { // the game state and the players in the game received
                auto state = c.wait_for(PacketStateData::id, 20.0);
                ASSERT_TRUE(state && protocol_decode(state->payload, c.game_state));
                break;
            }
            case 4: // in the game
                c.send(PacketExistingPlayer{c.game_state.player_id, 1, 0, 2, 0, {0x50, 0x60, 0x70}, "Joiner"});
                ASSERT_TRUE(c.wait_for(PacketCreatePlayer::id, 5.0));
                break;
            default: break;
            }
        };
        constexpr int STAGES = 5;
        for(int step = 0; step < STAGES + 2; step++) {
            for(size_t k = 0; k < joiners.size(); k++)
                if(step >= 2 * static_cast<int>(k) && joiners[k].stage < STAGES) {
                    advance(joiners[k]);
                    if(HasFatalFailure())
                        return;
                    ASSERT_TRUE(edits_made(1 + digger.next(4)));
                }
        }
        // Both in the game: what is still on the way arrives.
        for(Joiner& j : joiners)
            ASSERT_TRUE(chat_reaches(digger.client, j.client, "run over"));
        Bytes server_map;
        {
            auto lock = srv.lock();
            server_map = mapstore_encode(srv.server.map.world.map);
        }
        for(Joiner& j : joiners) {
            SCOPED_TRACE(j.revision);
            Bytes seen = map_as_received(j.client.inbox);
            ASSERT_FALSE(seen.empty());
            EXPECT_TRUE(seen == server_map);
        }
    }
}

TEST(ServerJoin, ConnectionsThatDoNotJoinInTimeAreDropped) {
    enum class Stage { Connected, HandshakeOnly, MapLoaded, Joined };
    struct Case {
        const char* what;
        Stage stage;
        bool dropped;
    };
    const Case cases[] = {
        {"connected, no handshake echo", Stage::Connected, true},
        {"handshake echoed, no cache answer", Stage::HandshakeOnly, true},
        {"map loaded, no join request", Stage::MapLoaded, true},
        {"joined", Stage::Joined, false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerOptions o = test_options();
        o.join_timeout = 1.0;
        o.team_menu_timeout = 1.0;
        RunningServer srv(o);
        ASSERT_TRUE(srv.prepared);
        TestClient client;
        switch(c.stage) {
        case Stage::Connected: ASSERT_TRUE(client.connect(srv.port(), PROTOCOL_REVISION_4)); break;
        case Stage::HandshakeOnly: {
            ASSERT_TRUE(client.connect(srv.port(), PROTOCOL_REVISION_4));
            auto init = client.wait_for(PacketHandshakeInit::id);
            ASSERT_TRUE(init);
            client.send(PacketHandshakeReturn{init->payload});
            ASSERT_TRUE(client.wait_for(PacketMapStart::id));
            break;
        }
        case Stage::MapLoaded: ASSERT_TRUE(client.load_map(srv.port())); break;
        case Stage::Joined: ASSERT_TRUE(client.join(srv.port(), "Quick", 0)); break;
        }
        // Twice the timeout: a dropped connection has its code by then.
        auto code = code_of(client, 2.0);
        if(!c.dropped) {
            EXPECT_FALSE(code);
            continue;
        }
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, static_cast<uint32_t>(DisconnectCode::Kicked));
        auto lock = srv.lock();
        EXPECT_EQ(server_player_count(srv.server), 0);
    }
}

// A map change sends every player through the join sequence again: a player
// who connected long before must get the new map, not the join timeout.
TEST(ServerJoin, MapChangeLongAfterConnectingKeepsThePlayer) {
    ServerOptions o = test_options();
    o.join_timeout = 0.5;
    o.team_menu_timeout = 0.5;
    o.rotation = {RotationEntry{"", 3, {}}, RotationEntry{"", 4, {}}};
    RunningServer srv(o);
    ASSERT_TRUE(srv.prepared);
    TestClient client;
    ASSERT_TRUE(client.join(srv.port(), "Early", 0));
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    while(std::chrono::steady_clock::now() < until)
        client.pump(10); // in the game for more than twice the timeouts
    client.clear();
    {
        auto lock = srv.lock();
        ASSERT_TRUE(server_match_change_map(srv.server, 1));
    }
    auto start = client.wait_for(PacketMapStart::id, 10.0);
    ASSERT_TRUE(start);
    client.send(PacketMapCached{0});
    ASSERT_TRUE(client.wait_for(PacketStateData::id, 10.0));
    // In the team menu of the new map, within its timeout: still connected.
    EXPECT_FALSE(code_of(client, 0.2));
}

// A server full of bots still lets people in: a bot leaves for each person,
// and a server full of people answers "Server full".
TEST(ServerJoin, PersonConnectingToAFullServerTakesABotsPlace) {
    ServerOptions o = test_options();
    o.max_players = 2;
    o.bots = 2;
    RunningServer srv(o);
    ASSERT_TRUE(srv.prepared);
    {
        auto lock = srv.lock();
        ASSERT_EQ(server_bots_count(srv.server), 2);
    }
    TestClient first, second, third;
    ASSERT_TRUE(first.join(srv.port(), "First", 0));
    ASSERT_TRUE(second.join(srv.port(), "Second", 1));
    {
        auto lock = srv.lock();
        EXPECT_EQ(server_bots_count(srv.server), 0);
        EXPECT_EQ(server_player_count(srv.server), 2);
    }
    ASSERT_TRUE(third.connect(srv.port(), PROTOCOL_REVISION_4));
    auto code = third.wait_disconnect(3.0);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, static_cast<uint32_t>(DisconnectCode::ServerFull));
}

TEST(ServerJoin, ConnectionsFromOneAddressAreCapped) {
    ServerOptions o = test_options();
    o.max_per_address = 2;
    RunningServer srv(o);
    ASSERT_TRUE(srv.prepared);
    auto first = std::make_unique<TestClient>();
    TestClient second, third;
    ASSERT_TRUE(first->connect(srv.port(), PROTOCOL_REVISION_4));
    ASSERT_TRUE(second.connect(srv.port(), PROTOCOL_REVISION_4));
    ASSERT_TRUE(first->wait_for(PacketHandshakeInit::id));
    ASSERT_TRUE(second.wait_for(PacketHandshakeInit::id));
    connect_then_stop(third, srv.port());
    auto code = code_of(third);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, static_cast<uint32_t>(DisconnectCode::ConnectionLimit));
    EXPECT_EQ(third.count(PacketHandshakeInit::id), 0u);
    // Slots without a peer (bots) belong to no address.
    {
        auto lock = srv.lock();
        ServerPlayer& bot = srv.server.players[SERVER_MAX_PLAYERS - 1];
        bot.state = SlotState::Playing;
        bot.name = "Bot";
    }
    // Once one of the two leaves, the address may connect again.
    first.reset();
    TestClient fourth;
    ASSERT_TRUE(fourth.connect(srv.port(), PROTOCOL_REVISION_4));
    EXPECT_TRUE(fourth.wait_for(PacketHandshakeInit::id));
    EXPECT_TRUE(fourth.connected);
    second.pump(50);
    EXPECT_TRUE(second.connected);
}

TEST(ServerJoin, RefusalsPastThePeerHeadroomAreAllAnswered) {
    ServerOptions o = test_options();
    o.max_players = 1;
    o.max_per_address = 0; // every client here comes from 127.0.0.1
    RunningServer srv(o);
    ASSERT_TRUE(srv.prepared);
    TestClient occupant;
    ASSERT_TRUE(occupant.load_map(srv.port()));
    // Refused clients that stay silent (never acknowledge the refusal) must
    // not use up the server's spare peers: every later connect is answered.
    std::vector<std::unique_ptr<TestClient>> refused;
    for(int i = 0; i < SERVER_PEER_HEADROOM + 4; i++) {
        SCOPED_TRACE(i);
        refused.push_back(std::make_unique<TestClient>());
        connect_then_stop(*refused.back(), srv.port());
        occupant.pump(0);
    }
    TestClient last;
    connect_then_stop(last, srv.port());
    auto code = code_of(last);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, static_cast<uint32_t>(DisconnectCode::ServerFull));
    for(auto& client : refused) {
        auto c = code_of(*client);
        ASSERT_TRUE(c);
        EXPECT_EQ(*c, static_cast<uint32_t>(DisconnectCode::ServerFull));
    }
    EXPECT_TRUE(occupant.connected);
}

TEST(ServerJoin, ABurstOfEditsIsRecompressedOnce) {
    RunningServer srv(test_options());
    ASSERT_TRUE(srv.prepared);
    TestClient editor;
    auto joined = editor.join(srv.port(), "Editor", 0);
    ASSERT_TRUE(joined);
    place_player(srv, joined->player_id, {61.5f, 100.5f, standing_z(40)});
    uint64_t before = 0;
    {
        auto lock = srv.lock();
        before = srv.server.map.snapshots;
        srv.server.map.refresh_quiet = 1.0;
    }
    editor.send(PacketSetTool{0, TOOL_BLOCK});
    for(int32_t z : {39, 38})
        for(int32_t y = 99; y <= 101; y++)
            for(int32_t x = 60; x <= 62; x++)
                editor.send(PacketBlockAction{0, BLOCK_ACTION_BUILD, x, y, z});
    ASSERT_TRUE(chat_reaches(editor, editor, "burst over"));
    bool current = false;
    for(int i = 0; i < 500 && !current; i++) {
        editor.pump(10);
        auto lock = srv.lock();
        const ServerMapData& m = srv.server.map;
        current = !m.dirty && !m.job.valid() && m.stream->edits == m.edits;
    }
    ASSERT_TRUE(current);
    auto lock = srv.lock();
    ServerMapData& m = srv.server.map;
    EXPECT_EQ(m.edits, 18u);
    EXPECT_EQ(m.snapshots, before + 1);
    Bytes vxl = mapstore_encode(m.world.map);
    EXPECT_EQ(m.stream->crc32, libdeflate_crc32(0, vxl.data(), vxl.size()));
    EXPECT_TRUE(m.journal.empty());
}

TEST(ServerJoin, DatagramsOfMapPiecesSkipTheRangeCoder) {
    RunningServer srv(test_options());
    ASSERT_TRUE(srv.prepared);
    Bytes noise(1400);
    uint32_t state = 99;
    for(uint8_t& b : noise) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    Bytes header(24, 0x01), zeros(1400, 0), small_noise(noise.begin(), noise.begin() + 300);
    Bytes text;
    for(int i = 0; text.size() < 1400; i++) {
        std::string line = "player #" + std::to_string(i % 32) + " at 100.5 200.25 37.5; ";
        text.insert(text.end(), line.begin(), line.end());
    }
    struct Case {
        const char* what;
        std::vector<const Bytes*> parts;
        bool compressed;
    };
    const Case cases[] = {
        {"a map piece fragment", {&header, &noise}, false},
        {"game packets", {&header, &text}, true},
        {"mostly game packets with a little noise", {&header, &zeros, &small_noise}, true},
        {"empty payloads", {&header}, true},
    };
    auto lock = srv.lock();
    ENetCompressor& c = srv.server.host->compressor;
    ASSERT_TRUE(c.compress && c.decompress);
    for(const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<ENetBuffer> in;
        Bytes whole;
        for(const Bytes* part : k.parts) {
            in.push_back({const_cast<uint8_t*>(part->data()), part->size()});
            whole.insert(whole.end(), part->begin(), part->end());
        }
        Bytes out(whole.size());
        size_t n = c.compress(c.context, in.data(), in.size(), whole.size(), out.data(), out.size());
        EXPECT_EQ(n > 0, k.compressed);
        if(n == 0)
            continue;
        Bytes back(whole.size());
        ASSERT_EQ(c.decompress(c.context, out.data(), n, back.data(), back.size()), whole.size());
        EXPECT_EQ(back, whole);
    }
}
