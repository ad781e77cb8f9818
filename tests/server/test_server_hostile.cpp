// korvid-server against clients that break the rules, over real ENet on
// 127.0.0.1: handshake challenges, team values, kick reasons by extension.
#include "server_fixture.h"

using namespace server_test;

namespace {

// The challenge a fresh server sends to its first connection.
Bytes first_challenge(const ServerOptions& o) {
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

} // namespace

TEST(ServerHostile, HandshakeChallengeDiffersBetweenRunsWithTheSameSeed) {
    ServerOptions o = test_options(); // a fixed seed: the game generator repeats
    Bytes first = first_challenge(o);
    Bytes second = first_challenge(o);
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
        const ServerPlayer& p = srv.server.players[joined->player_id];
        EXPECT_EQ(p.team, c.expected);
        EXPECT_EQ(p.alive, c.alive);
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
        ASSERT_TRUE(client.load_map(srv.port(), PROTOCOL_REVISION_4, false, announced));
        auto code = client.wait_disconnect(5.0);
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, static_cast<uint32_t>(DisconnectCode::Kicked));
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
    for(int i = 0; i < 300; i++) {
        client.pump(10);
        auto lock = srv.lock();
        if(!srv.server.players[0].version_text.empty())
            break;
    }
    client.pump(100);
    EXPECT_EQ(client.count(PacketMapStart::id), 0u);
    {
        auto lock = srv.lock();
        EXPECT_EQ(srv.server.players[0].state, SlotState::AwaitHandshake);
    }
    client.send(PacketHandshakeReturn{init->payload});
    EXPECT_TRUE(client.wait_for(PacketMapStart::id));
    // A repeated echo does not start the map again.
    client.send(PacketHandshakeReturn{init->payload});
    client.send(PacketMapCached{0});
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
