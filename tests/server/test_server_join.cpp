// korvid-server connection handling over real ENet on 127.0.0.1: the join
// timeout, the cap on connections from one address, refusals answered past
// ENet's peer headroom.
#include <memory>

#include "server_fixture.h"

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

} // namespace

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
