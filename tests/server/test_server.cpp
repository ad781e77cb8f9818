// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server over real ENet on 127.0.0.1: the join sequence in both
// revisions, spawn points, checked block edits, chat routing, refusals,
// kicks, world updates and the discovery answers on the game port.
#include <libdeflate.h>

#include <nlohmann/json.hpp>

#include "server_fixture.h"

using namespace server_test;

namespace {

// Unpacks a zlib stream into a buffer of `limit` bytes and trims it to the size actually written.
// Corrupt input and a map larger than `limit` both give an empty result, so a caller comparing it
// with real map bytes fails cleanly.
Bytes inflate(const Bytes& zlib, size_t limit) {
    Bytes out(limit);
    size_t n = 0;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    auto r = libdeflate_zlib_decompress(d, zlib.data(), zlib.size(), out.data(), out.size(), &n);
    libdeflate_free_decompressor(d);
    if(r != LIBDEFLATE_SUCCESS)
        return {};
    out.resize(n);
    return out;
}

} // namespace

// Each revision gets a fresh client on the same server. The map that client collected is unpacked
// and compared byte for byte with a local encoding, and the spawn is tied to the team's strip in x
// and to the column height there in z.
TEST(Server, JoinInEitherRevisionDownloadsTheMapAndSpawnsOnTheTeamSide) {
    struct Case {
        uint32_t revision;
        int8_t team;
        // The range is half-open: for team 1 an x of 384 passes and 512, the first value off the
        // map, does not.
        float x_min, x_max; // the team's side
        int top;            // column top there
    };
    const Case cases[] = {
        {PROTOCOL_REVISION_3, 0, 0, 128, 40},
        {PROTOCOL_REVISION_4, 1, 384, 512, 50},
    };
    RunningServer srv(test_options());
    ASSERT_TRUE(srv.prepared);
    // What the server holds: the terrain file read into a map store.
    Map loaded;
    Bytes file = terrain_vxl();
    ASSERT_EQ(mapstore_create(loaded, 512, 512, 64, file.data(), file.size()), 1);
    // The reference is the terrain decoded and encoded again, because the bytes of the file need
    // not match what the encoder writes for the same map.
    Bytes expected_vxl = mapstore_encode(loaded);
    for(const Case& c : cases) {
        SCOPED_TRACE(c.revision);
        TestClient client;
        auto created = client.join(srv.port(), "Tester", c.team, c.revision);
        ASSERT_TRUE(created);
        EXPECT_EQ(client.count(PacketVersionGet::id), 1u);
        EXPECT_EQ(client.count(PacketExtInfo::id), 1u);

        // Only the revision 4 map start carries a checksum, so the crc and the map name are
        // compared in that branch alone.
        EXPECT_EQ(client.map_start.has_crc, c.revision == PROTOCOL_REVISION_4);
        // The announced size counts compressed bytes, so it is compared before anything is
        // inflated.
        ASSERT_EQ(client.map_bytes.size(), client.map_start.map_size);
        Bytes vxl = inflate(client.map_bytes, 8 << 20);
        EXPECT_EQ(vxl, expected_vxl); // the server's map store, encoded
        if(c.revision == PROTOCOL_REVISION_4) {
            // The checksum covers the unpacked map, not the zlib stream that travels.
            EXPECT_EQ(client.map_start.crc32, libdeflate_crc32(0, vxl.data(), vxl.size()));
            EXPECT_EQ(client.map_start.map_name, "server_test_terrain");
        }

        EXPECT_EQ(created->name, "Tester");
        EXPECT_EQ(created->team, c.team);
        EXPECT_GE(created->x, c.x_min);
        EXPECT_LT(created->x, c.x_max);
        // Standing on the top of the column: feet 2.25 below the reference point.
        EXPECT_NEAR(created->z + 2.25f, float(c.top), 0.2f);
        // Wire z grows downwards, so this bound forbids feet sunk into the column, which the
        // tolerance above would let through. With a top of 40 the two checks together leave z
        // between 37.55 and 37.75.
        EXPECT_LE(created->z + 2.25f, float(c.top));
        EXPECT_EQ(client.game_state.mode, GAME_MODE_CTF);
        EXPECT_EQ(protocol_team_name(client.game_state.team_names[0]), "Blue");
    }
}

TEST(Server, CachedMapIsNotSentAgain) {
    RunningServer srv(test_options());
    ASSERT_TRUE(srv.prepared);
    TestClient client;
    // Loading must still complete when the client claims to hold the map: the game state has to
    // follow although no chunk is sent.
    ASSERT_TRUE(client.load_map(srv.port(), PROTOCOL_REVISION_4, /*cached=*/true));
    EXPECT_EQ(client.count(PacketMapChunk::id), 0u);
    EXPECT_TRUE(client.map_bytes.empty());
}

TEST(Server, GameStatePlacesCtfObjectsAndTerritoriesOnTheMap) {
    // The mode is an option read when the server starts, so each mode needs its own server and
    // client.
    for(uint8_t mode : {GAME_MODE_CTF, GAME_MODE_TC}) {
        SCOPED_TRACE(int(mode));
        ServerOptions o = test_options();
        o.mode = mode;
        RunningServer srv(o);
        ASSERT_TRUE(srv.prepared);
        TestClient client;
        ASSERT_TRUE(client.load_map(srv.port()));
        const PacketStateData& s = client.game_state;
        ASSERT_EQ(s.mode, mode);
        if(mode == GAME_MODE_CTF) {
            EXPECT_EQ(s.ctf.intel_flags, 0);
            EXPECT_GT(s.ctf.capture_limit, 0);
            for(int t = 0; t < 2; t++) {
                // The same strips as for spawning: team 0 below x 128 with tops at 40, team 1 from
                // x 384 with tops at 50. The z checks below show that the objects rest on the
                // ground of their own side.
                bool west = s.ctf.base[t].x < 128, east = s.ctf.base[t].x >= 384;
                EXPECT_TRUE(t == 0 ? west : east);
                EXPECT_FLOAT_EQ(s.ctf.base[t].z, t == 0 ? 40.0f : 50.0f);
                EXPECT_FLOAT_EQ(s.ctf.intel[t].z, t == 0 ? 40.0f : 50.0f);
            }
        } else {
            ASSERT_GT(s.tc.count, 0);
            // This bound comes before the loop, which indexes the territories by the count
            // received from the wire.
            ASSERT_LE(s.tc.count, 16);
            for(int k = 0; k < s.tc.count; k++)
                EXPECT_FLOAT_EQ(s.tc.territories[k].z, float(terrain_top(int(s.tc.territories[k].x), 0)));
        }
    }
}

TEST(Server, PlayersInTheGameAreAnnouncedToANewcomer) {
    RunningServer srv(test_options());
    ASSERT_TRUE(srv.prepared);
    TestClient first;
    ASSERT_TRUE(first.join(srv.port(), "Alpha", 0));
    TestClient second;
    // The second client stops after the map and does not spawn yet, so the announcement it waits
    // for depends on being connected, not on being in play.
    ASSERT_TRUE(second.load_map(srv.port()));
    auto existing = second.wait_for(PacketExistingPlayer::id);
    ASSERT_TRUE(existing);
    PacketExistingPlayer e;
    ASSERT_TRUE(protocol_decode(existing->payload, e));
    EXPECT_EQ(e.name, "Alpha");
    EXPECT_EQ(e.team, 0);
    // The id the first client was given in its own game state must be the one others know it by.
    EXPECT_EQ(e.player_id, first.game_state.player_id);
    EXPECT_EQ(e.color.red, 0x30);

    // The newcomer's spawn reaches the first player, and its leaving too.
    second.send(PacketExistingPlayer{0, 1, 0, 2, 0, {}, "alpha"});
    auto created = first.wait_for(PacketCreatePlayer::id);
    ASSERT_TRUE(created);
    PacketCreatePlayer c;
    ASSERT_TRUE(protocol_decode(created->payload, c));
    EXPECT_EQ(c.name, "alpha1"); // names clash regardless of case
    uint8_t second_id = c.player_id;
    enet_peer_disconnect(second.peer, 0);
    // ENet only queues the disconnect; the host has to be serviced for it to leave this client.
    second.pump(50);
    auto left = first.wait_for(PacketPlayerLeft::id);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->payload[0], second_id);
}

// The server announces packet 64 and sends it to clients that announced it
// too: a spawn gives the player its own health, blocks, grenades, clip,
// reserve and score, and the others its clip, reserve and score only.
TEST(Server, PlayerPropertiesGoOnlyToClientsThatAnnouncedThem) {
    RunningServer srv(test_options());
    ASSERT_TRUE(srv.prepared);
    TestClient watcher, plain;
    ASSERT_TRUE(watcher.join(srv.port(), "Watcher", 1));
    auto ext = watcher.wait_for(PacketExtInfo::id, 0);
    ASSERT_TRUE(ext);
    PacketExtInfo server_ext;
    ASSERT_TRUE(protocol_decode(ext->payload, server_ext));
    bool announced = false;
    for(const ExtensionEntry& e : server_ext.extensions)
        announced |= e.id == EXT_PLAYER_PROPERTIES;
    EXPECT_TRUE(announced);
    ASSERT_TRUE(plain.load_map(srv.port(), PROTOCOL_REVISION_4, false, false)); // announces no extension
    watcher.clear();
    plain.send(PacketExistingPlayer{plain.game_state.player_id, 0, WEAPON_SMG, 2, 0, {}, "Plain"});
    ASSERT_TRUE(plain.wait_for(PacketCreatePlayer::id));
    auto seen = watcher.wait_for(PacketPlayerProperties::id);
    ASSERT_TRUE(seen);
    PacketPlayerProperties p;
    ASSERT_TRUE(protocol_decode(seen->payload, p));
    EXPECT_EQ(p.sub_id, 0);
    EXPECT_EQ(p.player_id, plain.game_state.player_id);
    EXPECT_EQ(p.clip, weapon_full_clip(WEAPON_SMG));
    EXPECT_EQ(p.reserve, weapon_full_reserve(WEAPON_SMG));
    EXPECT_EQ(p.score, 0u);
    EXPECT_EQ(p.health, 0) << "another player's health is not told";
    plain.pump(100);
    EXPECT_EQ(plain.count(PacketPlayerProperties::id), 0u);

    // Its own, on a client that announced it: everything.
    TestClient own;
    auto created = own.join(srv.port(), "Own", 1, PROTOCOL_REVISION_4, WEAPON_RIFLE);
    ASSERT_TRUE(created);
    auto mine = own.wait_for(PacketPlayerProperties::id);
    ASSERT_TRUE(mine);
    ASSERT_TRUE(protocol_decode(mine->payload, p));
    EXPECT_EQ(p.player_id, created->player_id);
    EXPECT_EQ(p.health, HEALTH_FULL);
    EXPECT_EQ(p.blocks, BLOCKS_FULL);
    EXPECT_EQ(p.grenades, GRENADES_FULL);
    EXPECT_EQ(p.clip, weapon_full_clip(WEAPON_RIFLE));
    EXPECT_EQ(p.reserve, weapon_full_reserve(WEAPON_RIFLE));
}

TEST(ServerNames, CleanedCutAndMadeUnique) {
    // No network or map is set up here: name handling needs only the slots, so their ids, states
    // and names are filled in by hand.
    Server s;
    for(int i = 0; i < SERVER_MAX_PLAYERS; i++)
        s.players[i].id = static_cast<uint8_t>(i);
    // A name counts as taken through a slot that is in play, hence the state is set along with it.
    auto occupy = [&](int slot, const char* name) {
        s.players[slot].state = SlotState::Playing;
        s.players[slot].name = name;
    };
    occupy(1, "Deuce");
    occupy(2, "Deuce1");
    occupy(3, "ABCDEFGHIJKLMNO");
    struct Case {
        const char* requested;
        const char* expected;
    };
    const Case cases[] = {
        {"", "Deuce2"}, // empty -> "Deuce", taken with and without a number
        {"   ", "Deuce2"},
        {"Rook", "Rook"},
        {"\x01Ro\x7Fok\n", "Rook"},
        {"  Rook  ", "Rook"},
        {"deuce", "deuce2"},
        {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMN1"}, // cut to 15, clashes, the suffix keeps 15
        {"\xC3\xA9t\xC3\xA9", "t"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        // Slot 0 asks and is itself free. For "deuce" the plain name clashes with slot 1 and
        // "deuce1" with slot 2 when case is ignored, so the result is "deuce2", keeping the
        // spelling asked for. Control bytes, outer blanks and bytes beyond ASCII are dropped
        // before the clash is looked for.
        EXPECT_EQ(server_player_name(s, c.requested, 0), c.expected);
    }
    // A player keeps its own name when it is the one holding it.
    EXPECT_EQ(server_player_name(s, "Deuce", 1), "Deuce");
}

namespace {

// Two joined players: `actor` on team 0 edits, `watcher` on team 1 looks on.
// The actor stands on team 0's plateau at (11.5, 10.5), its head at wire z 36.5.
struct EditScene {
    RunningServer srv{test_options()};
    TestClient actor, watcher;
    uint8_t actor_id = 0;
    bool ready = false;
    EditScene(NetVec3 stand = {11.5f, 10.5f, standing_z(40)}) {
        // Without a prepared server no client connects, and `ready` stays false. A constructor
        // cannot use a fatal assertion, so each test asserts `ready` first.
        if(!srv.prepared)
            return;
        auto a = actor.join(srv.port(), "Actor", 0);
        auto w = watcher.join(srv.port(), "Watcher", 1);
        ready = a && w;
        if(a)
            actor_id = a->player_id;
        place_player(srv, actor_id, stand);
        // Drops what the joins left in the inbox, so that later reads see only the traffic of the
        // edits.
        watcher.clear();
    }
    // Sends a chat line after whatever the actor sent and waits for it at the
    // watcher: the block actions relayed before it (the server keeps the order).
    std::vector<PacketBlockAction> actions_until_marker() {
        actor.send(PacketChatMessage{0, CHAT_ALL, "marker"});
        std::vector<PacketBlockAction> out;
        // Waiting takes the chat packet out, but packets of other kinds that arrived on the way
        // stay in the inbox, where the loop below collects them.
        auto chat = watcher.wait_for(PacketChatMessage::id, 3.0);
        if(!chat)
            return out;
        for(const Received& r : watcher.inbox) {
            PacketBlockAction b;
            if(r.id == PacketBlockAction::id && protocol_decode(r.payload, b))
                out.push_back(b);
        }
        // Empties the inbox so that the next case does not count these actions again.
        watcher.clear();
        return out;
    }
};

} // namespace

// The cases run in order on one shared map, so later rows rely on earlier ones. Cell (10, 10, 39)
// is refused without blocks and with the gun, then accepted once both are right, which shows that
// the cell itself was never the obstacle. Likewise (30, 10, 40) is refused to the spade and then
// destroyed with the gun.
TEST(Server, BlockActionsAreCheckedAppliedAndBroadcast) {
    EditScene scene;
    ASSERT_TRUE(scene.ready);
    struct Case {
        const char* what;
        uint8_t action;
        int32_t x, y, z;
        uint8_t tool;
        // Rows that test something else get 5 blocks, so an empty hand cannot be the cause of
        // their refusal.
        int blocks; // blocks in hand before, -1 to leave as is
        bool accepted;
    };
    const Case cases[] = {
        {"build outside x", BLOCK_ACTION_BUILD, 512, 10, 39, TOOL_BLOCK, -1, false},
        {"build outside y", BLOCK_ACTION_BUILD, 10, -1, 39, TOOL_BLOCK, -1, false},
        {"build above the map", BLOCK_ACTION_BUILD, 10, 10, -1, TOOL_BLOCK, -1, false},
        {"destroy the bottom layer", BLOCK_ACTION_DESTROY, 200, 10, 63, TOOL_SPADE, -1, false},
        {"dig three on the bottom layer", BLOCK_ACTION_DESTROY_THREE, 200, 10, 63, TOOL_SPADE, -1, false},
        {"build without blocks", BLOCK_ACTION_BUILD, 10, 10, 39, TOOL_BLOCK, 0, false},
        {"build holding the gun", BLOCK_ACTION_BUILD, 10, 10, 39, TOOL_GUN, 5, false},
        {"build out of reach", BLOCK_ACTION_BUILD, 30, 10, 39, TOOL_BLOCK, 5, false},
        {"build in mid air", BLOCK_ACTION_BUILD, 12, 10, 30, TOOL_BLOCK, 5, false},
        {"build on a solid cell", BLOCK_ACTION_BUILD, 10, 10, 40, TOOL_BLOCK, 5, false},
        {"grenade blast from a client", BLOCK_ACTION_GRENADE, 10, 10, 45, TOOL_SPADE, -1, false},
        {"unknown action", 9, 10, 10, 45, TOOL_SPADE, -1, false},
        {"build", BLOCK_ACTION_BUILD, 10, 10, 39, TOOL_BLOCK, 5, true},
        {"destroy with the spade", BLOCK_ACTION_DESTROY, 12, 11, 40, TOOL_SPADE, -1, true},
        {"destroy air", BLOCK_ACTION_DESTROY, 12, 11, 38, TOOL_SPADE, -1, false},
        {"destroy beyond the spade's reach", BLOCK_ACTION_DESTROY, 30, 10, 40, TOOL_SPADE, -1, false},
        {"destroy far off with the gun", BLOCK_ACTION_DESTROY, 30, 10, 40, TOOL_GUN, -1, true},
        {"dig three with the gun", BLOCK_ACTION_DESTROY_THREE, 12, 10, 41, TOOL_GUN, -1, false},
        {"dig three", BLOCK_ACTION_DESTROY_THREE, 12, 10, 41, TOOL_SPADE, -1, true},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if(c.blocks >= 0) {
            // The guard lives only in this block, so the server can go on before the client sends
            // and waits.
            auto lock = scene.srv.lock();
            scene.srv.server.players[scene.actor_id].blocks = c.blocks;
        }
        // The tool goes out before the action because the server judges the action by the tool it
        // last heard of.
        scene.actor.send(PacketSetTool{0, c.tool});
        // The id in the packet is ignored: the relay names the sender.
        scene.actor.send(PacketBlockAction{200, c.action, c.x, c.y, c.z});
        auto seen = scene.actions_until_marker();
        // An accepted action is relayed exactly once, digging three included: one packet stands
        // for the three cells.
        ASSERT_EQ(seen.size(), c.accepted ? 1u : 0u);
        if(c.accepted) {
            EXPECT_EQ(seen[0].player_id, scene.actor_id);
            EXPECT_EQ(seen[0].x, c.x);
            EXPECT_EQ(seen[0].z, c.z);
            EXPECT_EQ(seen[0].action, c.action);
        }
    }
    auto lock = scene.srv.lock();
    const Map& m = scene.srv.server.map.world.map;
    // The relays show what clients were told; these checks show that the server's own map agrees.
    // Digging at z 41 removed 40 to 42 and left 43, the bottom cell at 63 survived two attempts,
    // and the cell refused in mid air is still empty.
    EXPECT_TRUE(mapstore_is_solid(m, 10, 10, 39));
    EXPECT_EQ(mapstore_get_color(m, 10, 10, 39), 0x302010u); // the actor's colour, store order
    EXPECT_FALSE(mapstore_is_solid(m, 12, 11, 40));
    EXPECT_FALSE(mapstore_is_solid(m, 30, 10, 40));
    for(int z : {40, 41, 42})
        EXPECT_FALSE(mapstore_is_solid(m, 12, 10, z)) << z;
    EXPECT_TRUE(mapstore_is_solid(m, 12, 10, 43));
    EXPECT_TRUE(mapstore_is_solid(m, 200, 10, 63));
    EXPECT_FALSE(mapstore_is_solid(m, 12, 10, 30));
    EXPECT_TRUE(scene.srv.server.map.dirty);
}

// Three lines are sent back to back and exactly one relay is expected, so both the tool rule and
// the block count are checked against the same hand of three blocks.
TEST(Server, BlockLinesNeedBlocksForEveryNewCell) {
    // On the bare floor between the plateaus, the head at wire z 59.5.
    EditScene scene({201.5f, 205.5f, standing_z(63)});
    ASSERT_TRUE(scene.ready);
    {
        auto lock = scene.srv.lock();
        scene.srv.server.players[scene.actor_id].blocks = 3;
    }
    // Holding the gun: refused. Four new cells with three blocks: refused.
    // Then three cells: placed.
    scene.actor.send(PacketBlockLine{0, 200, 207, 61, 200, 207, 59});
    scene.actor.send(PacketSetTool{0, TOOL_BLOCK});
    // x runs from 200 to 203 with both ends included, which makes four cells. The whole line is
    // refused; it is not cut down to the three that could be paid for.
    scene.actor.send(PacketBlockLine{0, 200, 203, 59, 203, 203, 59});
    scene.actor.send(PacketBlockLine{0, 200, 207, 61, 200, 207, 59});
    auto r = scene.watcher.wait_for(PacketBlockLine::id);
    ASSERT_TRUE(r);
    PacketBlockLine line;
    ASSERT_TRUE(protocol_decode(r->payload, line));
    // y 207 rules out the four-cell line at y 203. The line sent with the gun has the same ends as
    // the accepted one, so the wait below for a second relay is what shows that only one of those
    // two passed.
    EXPECT_EQ(line.start_y, 207);
    EXPECT_EQ(line.player_id, scene.actor_id);
    EXPECT_FALSE(scene.watcher.wait_for(PacketBlockLine::id, 0.3));
    // A line reaching the bottom layer or the layer above it, outside the map or
    // out of reach is refused.
    {
        auto lock = scene.srv.lock();
        // The accepted line used blocks up, so the hand is refilled. Ten cover the next three
        // lines, which need 3, 2 and 6 cells, so a shortage is not what stops them.
        scene.srv.server.players[scene.actor_id].blocks = 10;
    }
    scene.actor.send(PacketBlockLine{0, 200, 206, 61, 200, 206, 63});
    scene.actor.send(PacketBlockLine{0, 200, 206, 61, 200, 206, 62});
    scene.actor.send(PacketBlockLine{0, 510, 206, 61, 515, 206, 61});
    scene.actor.send(PacketBlockLine{0, 200, 206, 61, 220, 206, 61});
    EXPECT_FALSE(scene.watcher.wait_for(PacketBlockLine::id, 0.5));
    auto lock = scene.srv.lock();
    const Map& m = scene.srv.server.map.world.map;
    // These are the cells of the accepted line. The two checks after them sample a cell from the
    // refused four-cell line and one from the line that was out of reach.
    for(int z : {59, 60, 61})
        EXPECT_TRUE(mapstore_is_solid(m, 200, 207, z));
    EXPECT_FALSE(mapstore_is_solid(m, 201, 203, 59));
    EXPECT_FALSE(mapstore_is_solid(m, 201, 206, 61));
    // A refused line costs nothing, so the hand still holds the ten set above.
    EXPECT_EQ(scene.srv.server.players[scene.actor_id].blocks, 10);
}

TEST(Server, TeamChatReachesOnlyTheTeam) {
    RunningServer srv(test_options());
    ASSERT_TRUE(srv.prepared);
    TestClient a, b, c;
    auto ja = a.join(srv.port(), "A", 0);
    auto jb = b.join(srv.port(), "B", 0);
    auto jc = c.join(srv.port(), "C", 1);
    ASSERT_TRUE(ja && jb && jc);
    // Both lines carry the made-up id 77; receivers must see the sender's real id instead. The
    // team line goes first, so a player who reads the second line first cannot have been sent the
    // team one.
    a.send(PacketChatMessage{77, CHAT_TEAM, "team only"});
    a.send(PacketChatMessage{77, CHAT_ALL, "everyone"});
    // Each call takes the next chat line from that client, so two calls on one client check their
    // order. A timeout or a bad packet gives type 99 and an empty text, which match none of the
    // expected lines.
    auto message = [](TestClient& t) {
        auto r = t.wait_for(PacketChatMessage::id);
        PacketChatMessage m;
        if(!r || !protocol_decode(r->payload, m))
            return PacketChatMessage{0, 99, ""};
        return m;
    };
    PacketChatMessage mb = message(b);
    EXPECT_EQ(mb.message, "team only");
    EXPECT_EQ(mb.chat_type, CHAT_TEAM);
    EXPECT_EQ(mb.player_id, ja->player_id);
    EXPECT_EQ(message(b).message, "everyone");
    // The sender gets its own line back from the server as well.
    EXPECT_EQ(message(a).message, "team only");
    PacketChatMessage mc = message(c);
    EXPECT_EQ(mc.message, "everyone"); // the team line never reached team 1
    EXPECT_EQ(mc.chat_type, CHAT_ALL);
}

// Each case needs its own server because the limits are start options. The connection itself
// succeeds and the refusal arrives afterwards as a disconnect code, before any map is offered.
TEST(Server, RefusalsCarryTheirDisconnectCodes) {
    struct Case {
        const char* what;
        int max_players;
        int refuse_revision;
        uint32_t revision;
        DisconnectCode code;
    };
    const Case cases[] = {
        {"refused revision", 32, 3, PROTOCOL_REVISION_3, DisconnectCode::WrongProtocol},
        {"unknown revision", 32, -1, 7, DisconnectCode::WrongProtocol},
        {"full server", 1, -1, PROTOCOL_REVISION_4, DisconnectCode::ServerFull},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerOptions o = test_options();
        o.max_players = c.max_players;
        o.refuse_revision = c.refuse_revision;
        RunningServer srv(o);
        ASSERT_TRUE(srv.prepared);
        TestClient occupant;
        if(c.max_players == 1) {
            // The occupant only loads the map and never spawns, yet it takes the single place:
            // connections count towards the limit, not just players in the game.
            ASSERT_TRUE(occupant.load_map(srv.port()));
        }
        TestClient client;
        // A refused client still completes the connection, so success here does not mean it was
        // admitted.
        ASSERT_TRUE(client.connect(srv.port(), c.revision));
        auto code = client.wait_disconnect();
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, static_cast<uint32_t>(c.code));
        EXPECT_EQ(client.count(PacketMapStart::id), 0u);
    }
    // The refused revision does not stop the other one.
    ServerOptions o = test_options();
    o.refuse_revision = 3;
    RunningServer srv(o);
    TestClient client;
    EXPECT_TRUE(client.join(srv.port(), "Four", 0, PROTOCOL_REVISION_4));
}

// The client stays at the map stage throughout, which shows that the timed kick does not wait for
// a spawn.
TEST(Server, KickAnnouncesTheReasonFirst) {
    ServerOptions o = test_options();
    o.kick_after = 1;
    o.kick_reason = "Go away now";
    RunningServer srv(o);
    ASSERT_TRUE(srv.prepared);
    TestClient client;
    ASSERT_TRUE(client.load_map(srv.port()));
    auto code = client.wait_disconnect(5.0);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, static_cast<uint32_t>(DisconnectCode::Kicked));
    // A wait of zero finds only what has already been received, so the chat line must have arrived
    // before the disconnect did.
    auto chat = client.wait_for(PacketChatMessage::id, 0);
    ASSERT_TRUE(chat);
    PacketChatMessage m;
    ASSERT_TRUE(protocol_decode(chat->payload, m));
    EXPECT_EQ(m.player_id, PLAYER_ID_SERVER);
    EXPECT_EQ(m.chat_type, CHAT_SYSTEM);
    EXPECT_EQ(m.message, "Go away now");
}

TEST(Server, TestOptionsUnknownPacketAndMapBomb) {
    ServerOptions o = test_options();
    o.send_unknown_packet = true;
    o.map_bomb = true;
    RunningServer srv(o);
    ASSERT_TRUE(srv.prepared);
    TestClient client;
    ASSERT_TRUE(client.load_map(srv.port(), PROTOCOL_REVISION_4, /*cached=*/true));
    EXPECT_TRUE(client.wait_for(200, 2.0));
    // Even a client that claims the map gets the bomb, and it inflates past any map.
    ASSERT_EQ(client.map_bytes.size(), client.map_start.map_size);
    // The announced checksum must differ from that of the real map, so a client holding the real
    // map has no match.
    EXPECT_NE(client.map_start.crc32, srv.server.map.stream->crc32);
    // Done without the inflate helper, which gives the same empty result for each failure. Here
    // the code matters: running out of a 128 MiB buffer means the stream goes on past that size,
    // whereas bad data would be reported differently.
    Bytes out(size_t(128) << 20);
    size_t n = 0;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    auto r =
        libdeflate_zlib_decompress(d, client.map_bytes.data(), client.map_bytes.size(), out.data(), out.size(), &n);
    libdeflate_free_decompressor(d);
    EXPECT_EQ(r, LIBDEFLATE_INSUFFICIENT_SPACE);
}

// One player moves while two others watch, one that announced its extensions and one that did not.
// Each has to receive the same movement in its own record form.
TEST(Server, WorldUpdatesRelayPositionsInTheAnnouncedForm) {
    RunningServer srv(test_options());
    ASSERT_TRUE(srv.prepared);
    TestClient mover, modern, classic;
    auto jm = mover.join(srv.port(), "Mover", 0);
    ASSERT_TRUE(jm);
    ASSERT_TRUE(modern.join(srv.port(), "Modern", 1));
    ASSERT_TRUE(classic.load_map(srv.port(), PROTOCOL_REVISION_4, false, /*announce_extensions=*/false));
    classic.send(PacketExistingPlayer{0, 1, 0, 2, 0, {}, "Classic"});
    // The mover stands on its plateau and reports a step of one block.
    place_player(srv, jm->player_id, {59.5f, 70.25f, standing_z(40)});
    mover.send(PacketPositionData{60.5f, 70.25f, standing_z(40)});
    // The vector has length 2, so the server has to turn it into (0, 1, 0) before relaying it; the
    // check on `oy` depends on that.
    mover.send(PacketOrientationData{0.0f, 2.0f, 0.0f}); // normalised by the server

    // Waits for the update that shows the mover after its step. Updates sent earlier may still
    // hold x 59.5 and are passed over, but the form of each one decoded is checked. 60.5 has an
    // exact float value, so plain equality works.
    auto find = [&](TestClient& t, bool long_form) -> std::optional<WorldUpdatePlayer> {
        auto until = TestClient::now() + 3.0;
        while(TestClient::now() < until) {
            auto r = t.wait_for(PacketWorldUpdate::id, until - TestClient::now(), true);
            PacketWorldUpdate u;
            if(!r || !protocol_decode(r->payload, u))
                continue;
            EXPECT_EQ(u.long_form, long_form);
            for(const WorldUpdatePlayer& p : u.players)
                if(p.player_id == jm->player_id && p.x == 60.5f)
                    return p;
        }
        return std::nullopt;
    };
    auto seen_modern = find(modern, true);
    ASSERT_TRUE(seen_modern);
    EXPECT_FLOAT_EQ(seen_modern->y, 70.25f);
    EXPECT_FLOAT_EQ(seen_modern->oy, 1.0f);
    auto seen_classic = find(classic, false);
    ASSERT_TRUE(seen_classic);
    // The height gets a tolerance for this client, unlike the exact checks made on the long form.
    EXPECT_NEAR(seen_classic->z, standing_z(40), 0.2f);

    // Input and tool changes reach the others with the sender's id.
    mover.send(PacketInputData{99, 0x11});
    auto input = modern.wait_for(PacketInputData::id);
    ASSERT_TRUE(input);
    // The payload is the id followed by the input byte. The 99 that was sent has been replaced by
    // the mover's id, and the byte itself passes unchanged.
    EXPECT_EQ(input->payload, (Bytes{jm->player_id, 0x11}));
}

TEST(ServerWorldUpdate, TwentyFourLongRecordsGetOneMoreToKeepTheirForm) {
    Server s;
    for(int i = 0; i < SERVER_MAX_PLAYERS; i++) {
        s.players[i].id = static_cast<uint8_t>(i);
        s.players[i].state = i <= 24 ? SlotState::Playing : SlotState::Free;
        s.sim.slot[i].alive = 1;
        s.sim.slot[i].pos = vec3_wire_to_game({float(i), 0, 0});
    }
    for(bool ext : {true, false}) {
        s.players[0].ext_256_players = ext;
        Bytes packet = server_world_update(s, s.players[0]);
        ASSERT_FALSE(packet.empty());
        PacketWorldUpdate u;
        ASSERT_TRUE(protocol_decode(std::span<const uint8_t>(packet).subspan(1), u));
        EXPECT_EQ(u.long_form, ext);
        if(ext) {
            // 24 others would be 600 bytes, read as 25 short records.
            EXPECT_EQ(u.players.size(), 25u);
            EXPECT_EQ(u.players.front().player_id, 1);
        } else {
            EXPECT_EQ(u.players.size(), 25u); // records 0 to 24, one per id
            EXPECT_FLOAT_EQ(u.players[24].x, 24.0f);
        }
    }
    // No one else in play: nothing to send.
    for(int i = 1; i < SERVER_MAX_PLAYERS; i++)
        s.players[i].state = SlotState::Free;
    s.players[0].ext_256_players = true;
    EXPECT_TRUE(server_world_update(s, s.players[0]).empty());
}

TEST(Server, DiscoveryAnswersOnTheGamePort) {
    RunningServer srv(test_options());
    ASSERT_TRUE(srv.prepared);
    TestClient player;
    ASSERT_TRUE(player.join(srv.port(), "P", 0));

    // A plain datagram socket with no ENet connection, as a program looking for servers would use,
    // sent to the very port the game runs on.
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ASSERT_NE(sock, ENET_SOCKET_NULL);
    ENetAddress to{};
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = srv.port();
    // Sends the text without its closing zero and returns the reply as a string. Failures come
    // back as bracketed texts, which equal no expected answer and do not parse as JSON.
    auto ask = [&](const char* text) -> std::string {
        ENetBuffer b{};
        b.data = const_cast<char*>(text);
        b.dataLength = std::strlen(text);
        enet_socket_send(sock, &to, &b, 1);
        char reply[600];
        ENetBuffer in{};
        in.data = reply;
        in.dataLength = sizeof reply;
        enet_uint32 wait = ENET_SOCKET_WAIT_RECEIVE;
        // A timeout also returns 0 and only clears the flag in `wait`, so both have to be tested
        // before reading, or the receive would run with nothing there.
        if(enet_socket_wait(sock, &wait, 2000) != 0 || !(wait & ENET_SOCKET_WAIT_RECEIVE))
            return "(no answer)";
        ENetAddress from{};
        int n = enet_socket_receive(sock, &from, &in, 1);
        return n > 0 ? std::string(reply, n) : "(error)";
    };
    EXPECT_EQ(ask("HELLO"), "HI");
    // With exceptions switched off, a reply that is not JSON gives a discarded value, and the
    // object check below stops the test before the fields are read.
    nlohmann::json j = nlohmann::json::parse(ask("HELLOLAN"), nullptr, false);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["name"], "Test server");
    EXPECT_EQ(j["game_mode"], "ctf");
    EXPECT_EQ(j["map"], "server_test_terrain");
    EXPECT_EQ(j["players_current"], 1);
    EXPECT_EQ(j["players_max"], 32);
    // The game connection is not disturbed by the answers.
    player.send(PacketChatMessage{0, CHAT_ALL, "still here"});
    // The player's own line coming back shows that its connection still works in both directions.
    EXPECT_TRUE(player.wait_for(PacketChatMessage::id));
    enet_socket_destroy(sock);
}
