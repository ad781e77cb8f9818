// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server against clients that break the rules, over real ENet on
// 127.0.0.1: handshake challenges, team values, kick reasons by extension,
// floods of chat and malformed packets against the log limits.
#include <algorithm>

#include "base/log.h"
#include "server_fixture.h"

using namespace server_test;

namespace {

// The challenge a fresh server sends to its first connection.
Bytes first_challenge(const ServerOptions& o) {
    // The server lives as long as this call, so two calls are two separate runs. Failures return
    // empty bytes, which the caller's size check catches, since ASSERT cannot be used in a
    // function that returns a value.
    RunningServer srv(o);
    EXPECT_TRUE(srv.prepared);
    TestClient client;
    if(!client.connect(srv.port(), PROTOCOL_REVISION_4))
        return {};
    auto init = client.wait_for(PacketHandshakeInit::id);
    return init ? init->payload : Bytes{};
}

// Sends a chat line and waits for its echo: every packet sent before it has run.
bool round_trip(TestClient& client, const std::string& text) {
    client.send(PacketChatMessage{0, CHAT_ALL, text});
    // Other chat lines may arrive first, so up to 20 are looked through. A wait that brings
    // nothing ends the search at once with false.
    for(int i = 0; i < 20; i++) {
        auto r = client.wait_for(PacketChatMessage::id, 3.0, true);
        PacketChatMessage m;
        if(!r)
            return false;
        if(protocol_decode(r->payload, m) && m.message == text)
            return true;
    }
    return false;
}

// Sends a chat line and waits (up to 10 s) for its echo behind any number of others.
bool echoed(TestClient& client, const std::string& text) {
    client.send(PacketChatMessage{0, CHAT_ALL, text});
    // One deadline covers all the waits, and each wait gets what is left of it. A count as in
    // round_trip would not do behind a flood of 300 lines.
    auto until = TestClient::now() + 10.0;
    while(TestClient::now() < until) {
        auto r = client.wait_for(PacketChatMessage::id, until - TestClient::now(), true);
        PacketChatMessage m;
        if(r && protocol_decode(r->payload, m) && m.message == text)
            return true;
    }
    return false;
}

} // namespace

TEST(ServerHostile, HandshakeChallengeDiffersBetweenRunsWithTheSameSeed) {
    ServerOptions o = test_options(); // a fixed seed: the game generator repeats
    Bytes first = first_challenge(o);
    Bytes second = first_challenge(o);
    // The sizes come first: two failed connections would give two empty values, and a bare
    // comparison would not say why they are equal.
    ASSERT_EQ(first.size(), 4u);
    ASSERT_EQ(second.size(), 4u);
    EXPECT_NE(first, second);
}

TEST(ServerHostile, TeamChangeToAnUnknownTeamIsIgnored) {
    struct Case {
        int8_t requested;
        int8_t expected;
        bool alive;
    };
    const Case cases[] = {
        {2, 0, true},
        {5, 0, true},
        {-2, 0, true},
        {127, 0, true},
        {-128, 0, true},
        {1, 1, true}, // a real team still works
        {TEAM_SPECTATOR, TEAM_SPECTATOR, false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.requested));
        RunningServer srv(test_options());
        ASSERT_TRUE(srv.prepared);
        TestClient client;
        auto joined = client.join(srv.port(), "Changer", 0);
        ASSERT_TRUE(joined);
        client.send(PacketChangeTeam{joined->player_id, c.requested});
        ASSERT_TRUE(round_trip(client, "after the change"));
        auto lock = srv.lock();
        const Player& p = srv.server.sim.slot[joined->player_id];
        EXPECT_EQ(p.team, c.expected);
        EXPECT_EQ(p.alive != 0, c.alive);
    }
}

TEST(ServerHostile, KickReasonGoesOnlyToClientsThatAnnouncedIt) {
    for(bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "not announced");
        ServerOptions o = test_options();
        o.kick_after = 1;
        o.kick_reason = "Go away now";
        RunningServer srv(o);
        ASSERT_TRUE(srv.prepared);
        TestClient client;
        // The client's last argument decides whether it announces the extension. Both kinds are
        // kicked with the same code; only the chat message with the reason differs.
        ASSERT_TRUE(client.load_map(srv.port(), PROTOCOL_REVISION_4, false, announced));
        auto code = client.wait_disconnect(5.0);
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, static_cast<uint32_t>(DisconnectCode::Kicked));
        // Counted after the disconnect, when nothing more can arrive, so the 0 is final and not
        // just early.
        EXPECT_EQ(client.count(PacketChatMessage::id), announced ? 1u : 0u);
    }
}

TEST(ServerHostile, MapWaitsForTheHandshakeEcho) {
    RunningServer srv(test_options());
    ASSERT_TRUE(srv.prepared);
    TestClient client;
    ASSERT_TRUE(client.connect(srv.port(), PROTOCOL_REVISION_4));
    auto init = client.wait_for(PacketHandshakeInit::id);
    ASSERT_TRUE(init);
    // Other packets first: once the server has read them, still no map.
    client.send(PacketVersionSend{'K', 0, 1, 0, "before the echo"});
    // Waits until the version text shows up in slot 0, which proves that the server has read a
    // packet sent without the echo. The lock is taken anew in each round and let go between them
    // so that the server can work.
    for(int i = 0; i < 300; i++) {
        client.pump(10);
        auto lock = srv.lock();
        if(!srv.server.players[0].version_text.empty())
            break;
    }
    // A map start sent by mistake gets time to arrive before it is counted.
    client.pump(100);
    EXPECT_EQ(client.count(PacketMapStart::id), 0u);
    {
        auto lock = srv.lock();
        EXPECT_EQ(srv.server.players[0].state, SlotState::AwaitHandshake);
    }
    client.send(PacketHandshakeReturn{init->payload});
    // The wait takes this map start out of the received packets; the count of 0 at the end
    // therefore means that no second one came.
    EXPECT_TRUE(client.wait_for(PacketMapStart::id));
    // A repeated echo does not start the map again.
    client.send(PacketHandshakeReturn{init->payload});
    client.send(PacketMapCached{0});
    // The state data shows that joining went on normally in spite of the repeated echo.
    ASSERT_TRUE(client.wait_for(PacketStateData::id, 10.0));
    client.pump(100);
    EXPECT_EQ(client.count(PacketMapStart::id), 0u);
}

TEST(ServerHostile, WrongHandshakeEchoNeverGetsTheMap) {
    RunningServer srv(test_options());
    ASSERT_TRUE(srv.prepared);
    TestClient client;
    ASSERT_TRUE(client.connect(srv.port(), PROTOCOL_REVISION_4));
    auto init = client.wait_for(PacketHandshakeInit::id);
    ASSERT_TRUE(init);
    Bytes wrong = init->payload;
    // Flipping all bits of one byte gives a wrong answer for any challenge, with the length still
    // right, so it is the content that is refused.
    wrong[0] ^= 0xFF;
    client.send(PacketHandshakeReturn{wrong});
    auto code = client.wait_disconnect();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, static_cast<uint32_t>(DisconnectCode::WrongProtocol));
    EXPECT_EQ(client.count(PacketMapStart::id), 0u);
}

TEST(ServerHostile, ChatBytesPastAsciiAreEscapedWhenRelayed) {
    struct Case {
        std::string sent;
        std::string relayed;
    };
    // "caf" and two bytes become 3 + 4 + 4 = 11 characters. After 198 x's an escape would end at
    // 202, and it is left out whole rather than in part. The control byte literals are split
    // because a hex escape takes in all hex digits after it: "\x01b" would be one escape.
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\\xC3\\xA9"},
        {"a\x01"
         "b\x7F"
         "c",
         "abc"},                                                 // control bytes dropped
        {std::string(198, 'x') + "\xFF", std::string(198, 'x')}, // an escape is never cut
    };
    RunningServer srv(test_options());
    ASSERT_TRUE(srv.prepared);
    TestClient speaker, listener;
    ASSERT_TRUE(speaker.join(srv.port(), "Speaker", 0));
    ASSERT_TRUE(listener.join(srv.port(), "Listener", 1));
    for(const Case& c : cases) {
        SCOPED_TRACE(c.relayed);
        speaker.send(PacketChatMessage{0, CHAT_ALL, c.sent});
        auto r = listener.wait_for(PacketChatMessage::id, 3.0, true);
        ASSERT_TRUE(r);
        PacketChatMessage m;
        ASSERT_TRUE(protocol_decode(r->payload, m));
        EXPECT_EQ(m.message, c.relayed);
    }
}

TEST(ServerHostile, LogLimitsLetABurstThroughThenARate) {
    // The packet kind: 5 at once, then one a second.
    struct Step {
        double at;
        LogKind kind;
        int calls;
        int allowed;
        uint32_t suppressed_after; // the packet kind's count after the calls
    };
    // Packet kind traced: at 100.0 five of eight pass and 3 are held back; at 100.5 half a token
    // is not enough, so 4; at 101.0 one passes and resets the count, the next makes it 1. Nine
    // seconds later the bucket is full at 5, not 9, so the sixth call is held back.
    const Step steps[] = {
        {100.0, LogKind::Packet, 8, 5, 3}, {100.0, LogKind::Chat, 3, 3, 3},   // another kind has its own bucket
        {100.5, LogKind::Packet, 1, 0, 4}, {101.0, LogKind::Packet, 2, 1, 1}, // the summary goes before the line
        {110.0, LogKind::Packet, 6, 5, 1}, {50.0, LogKind::Packet, 1, 0, 2},  // a clock going back refills nothing
    };
    // One player for all steps, since each step builds on the tokens and counts left by the one
    // before. Time comes from the table, so nothing here waits.
    ServerPlayer p;
    for(const Step& st : steps) {
        SCOPED_TRACE(st.at);
        int allowed = 0;
        for(int i = 0; i < st.calls; i++)
            allowed += server_log_allowed(p, st.kind, st.at);
        EXPECT_EQ(allowed, st.allowed);
        EXPECT_EQ(p.log_limits[static_cast<size_t>(LogKind::Packet)].suppressed, st.suppressed_after);
    }
    // Flushing clears the count that no later allowed line would have reported.
    server_log_flush(p);
    EXPECT_EQ(p.log_limits[static_cast<size_t>(LogKind::Packet)].suppressed, 0u);
}

TEST(ServerHostile, FloodsOfChatAndShortPacketsLeaveFewLogLines) {
    const char* path = "flood.log";
    std::remove(path);
    ASSERT_TRUE(log_open_file(path));
    RunningServer srv(test_options());
    ASSERT_TRUE(srv.prepared);
    TestClient flooder;
    ASSERT_TRUE(flooder.join(srv.port(), "Flooder", 0));
    double start = TestClient::now();
    // The packet id and two bytes, too short for a position, which gives the "payload of 2 bytes"
    // that is searched for in the log.
    const uint8_t short_position[] = {PacketPositionData::id, 1, 2};
    for(int i = 0; i < 300; i++) {
        enet_peer_send(flooder.peer, 0,
                       enet_packet_create(short_position, sizeof short_position, ENET_PACKET_FLAG_RELIABLE));
        flooder.send(PacketChatMessage{0, CHAT_ALL, "flood line " + std::to_string(i)});
        flooder.pump(0);
    }
    ASSERT_TRUE(echoed(flooder, "flood over"));
    // Taken after the echo, so it spans the whole time in which the server handled the flood and
    // could refill its buckets.
    double elapsed = TestClient::now() - start;
    // After a pause the bucket has refilled: the next line comes with a summary.
    auto until = TestClient::now() + 1.5;
    while(TestClient::now() < until)
        flooder.pump(10);
    enet_peer_send(flooder.peer, 0,
                   enet_packet_create(short_position, sizeof short_position, ENET_PACKET_FLAG_RELIABLE));
    ASSERT_TRUE(echoed(flooder, "after the pause"));
    auto bytes = file_read_all(path);
    ASSERT_TRUE(bytes);
    std::string log(bytes->begin(), bytes->end());
    // Counts occurrences in the whole log, which equals lines as long as a line holds the text
    // once.
    auto lines_with = [&](const std::string& text) {
        size_t n = 0;
        for(size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            n++;
        return n;
    };
    for(LogKind kind : {LogKind::Chat, LogKind::Packet}) {
        const LogLimit& limit = SERVER_LOG_LIMITS[static_cast<size_t>(kind)];
        // The burst, plus what the rate refills in the measured time, plus one for the short
        // packet sent after the pause. With a burst of 5, one a second and 2 seconds elapsed, the
        // bound is 5 + 2 + 1 = 8 lines against 300 packets sent.
        size_t bound = static_cast<size_t>(limit.burst + limit.per_second * elapsed) + 1;
        const char* text = kind == LogKind::Chat ? "flood line" : "dropped: payload of 2 bytes";
        SCOPED_TRACE(text);
        size_t n = lines_with(text);
        EXPECT_GE(n, static_cast<size_t>(limit.burst));
        EXPECT_LE(n, bound);
    }
    EXPECT_EQ(lines_with("packet lines suppressed"), 1u);
    EXPECT_EQ(lines_with("chat lines suppressed"), 1u); // the round trip's own line came after the refill
}

TEST(ServerHostile, DiscoveryAnswersOnlyLocalSendersUnlessAskedTo) {
    struct Case {
        uint32_t address;
        bool local;
    };
    const Case cases[] = {
        {0x0A000001u, true},  {0x0AFFFFFFu, true},  // 10.0.0.1, 10.255.255.255
        {0xAC100001u, true},  {0xAC1FFFFFu, true},  // 172.16.0.1, 172.31.255.255
        {0xAC0FFFFFu, false}, {0xAC200000u, false}, // 172.15.255.255, 172.32.0.0
        {0xC0A80101u, true},  {0xC0A90101u, false}, // 192.168.1.1, 192.169.1.1
        {0x7F000001u, true},  {0x7F7F7F7Fu, true},  // 127.0.0.1, 127.127.127.127
        {0xA9FE0101u, true},  {0xA9FF0101u, false}, // 169.254.1.1, 169.255.1.1
        {0x08080808u, false}, {0xFFFFFFFFu, false}, // 8.8.8.8, 255.255.255.255
        {0x00000000u, false}, {0x0B000001u, false}, // 0.0.0.0, 11.0.0.1
    };
    ServerOptions o;
    for(const Case& c : cases) {
        SCOPED_TRACE(c.address);
        o.discovery_public = false;
        EXPECT_EQ(server_discovery_answers(o, c.address), c.local);
        o.discovery_public = true;
        EXPECT_TRUE(server_discovery_answers(o, c.address));
    }
}
