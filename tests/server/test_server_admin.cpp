// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server admin commands: the chat login and its slow-down on the
// server's clock, the console's command set, and chat admins over real ENet
// peers on 127.0.0.x (kick, ban and the banned address refused, say, map).
#include <gtest/gtest.h>

#include "server/admin.h"
#include "server/match.h"
#include "server_fixture.h"

using namespace server_test;

namespace {

// A server with its map and slots, no network; slot `id` plays as `name`.
struct OfflineServer {
    Server server;
    // A fatal assertion returns from its function and cannot be used in a constructor, so a failed
    // preparation is only recorded here.
    explicit OfflineServer(const ServerOptions& options) { EXPECT_TRUE(server_prepare(server, options)); }
    // Fills a slot directly, without a connection. The reference points into the server's slot
    // table, so changes made by a command, such as the admin flag, show through it.
    ServerPlayer& player(uint8_t id, const std::string& name) {
        ServerPlayer& p = server.players[id];
        p.state = SlotState::Playing;
        p.name = name;
        return p;
    }
};

// Gives a visible text for an empty reply, so a comparison fails with a readable message instead
// of reading past the end.
std::string first(const std::vector<std::string>& lines) {
    return lines.empty() ? "(no reply)" : lines.front();
}

// Makes the client's packets come from `address` (all of 127/8 is this machine).
void bind_client(TestClient& c, const char* address) {
    // The address is fixed when a host is created, so the old host is replaced. This has to happen
    // before the client connects, since a connection belongs to its host.
    enet_host_destroy(c.host);
    ENetAddress a{};
    enet_address_set_host_ip(&a, address);
    // The port stays 0, which lets the system pick a free one. The host allows one peer and one
    // channel, with no bandwidth limit.
    c.host = enet_host_create(&a, 1, 1, 0, 0);
    ASSERT_NE(c.host, nullptr);
    // ENet keeps compression per host, so the replacement needs it switched on again.
    enet_host_compress_with_range_coder(c.host);
}

// Takes the next chat line out of the client's queue; empty when none comes in time or when it
// does not decode.
std::optional<PacketChatMessage> next_chat(TestClient& c) {
    auto r = c.wait_for(PacketChatMessage::id);
    PacketChatMessage chat;
    if(!r || !protocol_decode(r->payload, chat))
        return std::nullopt;
    return chat;
}

// Sends a chat line; the text of the next chat line the client receives.
std::string chat(TestClient& c, const std::string& line) {
    // Whatever chat line is next counts as the answer, so a test has to read pending lines first
    // or it will compare an older one.
    c.send(PacketChatMessage{c.game_state.player_id, CHAT_ALL, line});
    auto reply = next_chat(c);
    return reply ? reply->message : "(no reply)";
}

} // namespace

// The clock is passed in with each command, so the waits are tested without sleeping. The waits
// double with each counted failure: 5, 10, then 20 seconds.
TEST(ServerAdmin, WrongPasswordsAreSlowedPerPlayerAndAddress) {
    ServerOptions options = test_options();
    options.admin_password = "opensesame";
    OfflineServer s(options);
    ServerPlayer& a = s.player(0, "Alpha");
    struct Try {
        double now;
        const char* line;
        const char* reply;
    };
    // The third failure at 0 blocks until 5, so even the right password is turned away at 1 with 4
    // seconds left. The bare command at 5 is not counted, as the next failure brings 10 seconds,
    // until 15. The try at 10 is refused without being counted or extending the wait, because the
    // failure at 15 brings 20. At 35 the wait has just ended, and the command's case and extra
    // blanks do not matter.
    const Try tries[] = {
        {0, "/login nope", "wrong password"},
        {0, "/login opensesam", "wrong password"},
        {0, "/login opensesamee", "wrong password: wait 5 s before the next try"},
        {1, "/login opensesame", "too many wrong passwords: try again in 4 s"},
        {5, "/login", "usage: /login PASSWORD"},
        {5, "/login x", "wrong password: wait 10 s before the next try"},
        {10, "/login x", "too many wrong passwords: try again in 5 s"},
        {15, "/login x", "wrong password: wait 20 s before the next try"},
        {35, "/LOGIN  opensesame ", "logged in as admin (/help lists the commands)"},
        {35, "/login opensesame", "you are already logged in as admin"},
    };
    for(const Try& t : tries) {
        SCOPED_TRACE(t.line);
        EXPECT_EQ(first(server_admin_chat(s.server, a, t.line, t.now)), t.reply);
    }
    EXPECT_TRUE(a.login.admin);

    // The login cleared the address's count: three wrong tries from one
    // player make another player of the same address wait too.
    ServerPlayer& b = s.player(1, "Bravo");
    ServerPlayer& c = s.player(2, "Charlie");
    // The third guess at 100 blocks the address until 105. The other player is held back at 101
    // although it has not failed once, and gets in at 105 exactly, so the end of the wait is
    // already open.
    for(int i = 0; i < 3; i++)
        server_admin_chat(s.server, b, "/login guess", 100);
    EXPECT_EQ(first(server_admin_chat(s.server, c, "/login opensesame", 101)),
              "too many wrong passwords: try again in 4 s");
    EXPECT_FALSE(c.login.admin);
    EXPECT_EQ(first(server_admin_chat(s.server, c, "/kick 0", 101)), "/kick needs admin rights: /login PASSWORD first");
    EXPECT_EQ(first(server_admin_chat(s.server, c, "/login opensesame", 105)),
              "logged in as admin (/help lists the commands)");
}

// Without a password each route to admin rights names the reason. The bare login gets that same
// reply, not the usage line it gives when a password is set, and an unknown command is reported as
// unknown before rights are considered.
TEST(ServerAdmin, LoginDisabledWithoutPassword) {
    OfflineServer s(test_options());
    ServerPlayer& a = s.player(0, "Alpha");
    EXPECT_EQ(first(server_admin_chat(s.server, a, "/login ", 0)), "admin login is disabled on this server");
    EXPECT_EQ(first(server_admin_chat(s.server, a, "/login anything", 0)), "admin login is disabled on this server");
    EXPECT_EQ(first(server_admin_chat(s.server, a, "/ban 0", 0)),
              "/ban needs admin rights: admin login is disabled on this server");
    EXPECT_EQ(first(server_admin_chat(s.server, a, "/help", 0)),
              "commands: /help (admin login is disabled on this server)");
    EXPECT_EQ(first(server_admin_chat(s.server, a, "/votekick 3", 0)), "unknown command '/votekick' (try /help)");
    EXPECT_FALSE(a.login.admin);
}

TEST(ServerAdmin, PasswordComparison) {
    struct Case {
        // Full strings, not C strings, because one row ends in a zero byte. Compared as C strings,
        // those four bytes would equal "abc"; the length has to count too.
        std::string given, expected;
        bool equal;
    };
    const Case cases[] = {
        {"abc", "abc", true},   {"abd", "abc", false}, {"ab", "abc", false},
        {"abcd", "abc", false}, {"", "abc", false},    {std::string("abc\0", 4), "abc", false},
        {"ABC", "abc", false},  {"", "", true},
    };
    for(const Case& c : cases)
        EXPECT_EQ(server_admin_password_equal(c.given, c.expected), c.equal) << c.given << " / " << c.expected;
}

TEST(ServerAdmin, ConsoleCommands) {
    ServerOptions options = test_options();
    options.rotation = {{terrain_file(), 0, {}}, {"", 3, {}}};
    OfflineServer s(options);
    struct Case {
        const char* line;
        const char* reply; // the first reply line
    };
    const Case cases[] = {
        {"help", "commands:"},
        {"kick", "usage: kick ID [REASON]"},
        {"kick 99", "usage: kick ID [REASON]"},
        {"kick x1", "usage: kick ID [REASON]"},
        {"kick 5 bye", "no player #5"},
        {"/kick 5", "no player #5"},
        {"ban", "usage: ban ID [REASON]"},
        {"ban 7", "no player #7"},
        {"say", "usage: say TEXT"},
        {"say  hi there", "said: hi there"},
        {"say caf\xC3\xA9", "said: caf\\xC3\\xA9"},
        {"map nowhere", "no map 'nowhere' in the rotation (maps: "},
        {"map ../../etc/passwd", "no map '../../etc/passwd' in the rotation"},
        {"bots", "usage: bots add TEAM (0 or 1) | bots remove"},
        {"bots add 2", "usage: bots add TEAM (0 or 1) | bots remove"},
        {"bots remove", "no bot to remove"},
        {"login secret", "the console needs no login"},
        {"status", "players 0 of 32, map server_test_terrain"},
        {"frobnicate", "unknown command 'frobnicate' (try help)"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string reply = first(server_console_command(s.server, c.line));
        EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << reply;
    }
    std::vector<std::string> help = server_console_command(s.server, "help");
    EXPECT_NE(std::find(help.begin(), help.end(), "  kick ID [REASON]  disconnects a player or removes a bot"),
              help.end());

    // A map of the rotation by its name: the match module loads it, or (while
    // it cannot) the name is unknown and play goes on.
    std::string reply = first(server_console_command(s.server, "map seed-3"));
    if(server_rotation_find(s.server, "seed-3") >= 0) {
        EXPECT_EQ(reply, "map changed to 'seed-3'");
        EXPECT_EQ(s.server.map.name, "seed-3");
    } else {
        EXPECT_EQ(reply.rfind("no map 'seed-3' in the rotation", 0), 0u) << reply;
        EXPECT_EQ(s.server.map.name, "server_test_terrain");
    }
}

// A kick takes a bot out as /bots remove does: its slot is free and no other
// bot comes back in its place; a ban needs an address, which a bot has not.
TEST(ServerAdmin, KickRemovesABot) {
    OfflineServer s(test_options());
    server_bots_start(s.server, 2);
    ASSERT_EQ(server_bots_count(s.server), 2);
    int bot = -1;
    for(int i = 0; i < SERVER_MAX_PLAYERS && bot < 0; i++)
        if(server_bots_is_bot(s.server, i))
            bot = i;
    ASSERT_GE(bot, 0);
    std::string id = std::to_string(bot);
    EXPECT_EQ(first(server_console_command(s.server, "ban " + id)), "no player #" + id);
    EXPECT_EQ(first(server_console_command(s.server, "kick " + id + " camping")), "kicked #" + id + ": camping");
    EXPECT_EQ(s.server.players[bot].state, SlotState::Free);
    EXPECT_FALSE(server_bots_is_bot(s.server, bot));
    EXPECT_EQ(server_bots_count(s.server), 1);
    for(double now : {1.0, 2.5, 4.0}) // the refills of the next seconds
        server_bots_update(s.server, now);
    EXPECT_EQ(server_bots_count(s.server), 1);
    EXPECT_EQ(first(server_console_command(s.server, "kick " + id)), "no player #" + id);
}

TEST(ServerAdmin, ChatAdminOverRealPeers) {
    ServerOptions options = test_options();
    options.admin_password = "opensesame";
    RunningServer srv(options);
    ASSERT_TRUE(srv.prepared);

    // The three clients use different addresses because both the login wait and the ban work by
    // address. The wrong guesses from one must not delay the admin, and banning another must not
    // shut out the rest.
    TestClient early, victim, admin;
    bind_client(victim, "127.0.0.2");
    bind_client(admin, "127.0.0.3");
    ASSERT_TRUE(early.join(srv.port(), "Early", 0));
    ASSERT_TRUE(victim.join(srv.port(), "Victim", 1));
    ASSERT_TRUE(admin.join(srv.port(), "Admin", 0));
    const uint8_t early_id = early.game_state.player_id, victim_id = victim.game_state.player_id;

    // Commands are answered to the sender alone and never relayed.
    EXPECT_EQ(chat(victim, "/kick " + std::to_string(early_id)), "/kick needs admin rights: /login PASSWORD first");
    EXPECT_EQ(chat(early, "/login wrong1"), "wrong password");
    EXPECT_EQ(chat(early, "/login wrong2"), "wrong password");
    EXPECT_EQ(chat(early, "/login wrong3"), "wrong password: wait 5 s before the next try");
    // Only the start is compared, as the seconds left depend on real time here.
    EXPECT_EQ(chat(early, "/login opensesame").rfind("too many wrong passwords: try again in ", 0), 0u);
    EXPECT_EQ(chat(admin, "  /login opensesame"), "logged in as admin (/help lists the commands)");
    EXPECT_EQ(chat(admin, "/help").rfind("admin commands: /kick ID [REASON], /ban ID [REASON]", 0), 0u);

    // The first chat line the victim sees is the admin's /say: no command
    // line (nor a password) reached it before.
    admin.send(PacketChatMessage{admin.game_state.player_id, CHAT_ALL, "/say hello all"});
    auto said = next_chat(victim);
    ASSERT_TRUE(said);
    EXPECT_EQ(said->message, "hello all");
    EXPECT_EQ(said->chat_type, CHAT_SYSTEM);
    EXPECT_EQ(said->player_id, SERVER_SAY_SENDER);
    // Also clears the line from the admin's queue; otherwise the next command would take it for
    // its own answer.
    auto admin_sees = next_chat(admin);
    ASSERT_TRUE(admin_sees);
    EXPECT_EQ(admin_sees->message, "hello all");

    EXPECT_EQ(chat(admin, "/map nowhere").rfind("no map 'nowhere' in the rotation (maps: ", 0), 0u);
    EXPECT_EQ(chat(admin, "/bots add 7"), "usage: /bots add TEAM (0 or 1) | /bots remove");

    EXPECT_EQ(chat(admin, "/kick " + std::to_string(early_id) + " spam"),
              "kicked #" + std::to_string(early_id) + ": spam");
    // A timeout gives an empty optional, which equals no code, so a missing disconnect fails here
    // too.
    EXPECT_EQ(early.wait_disconnect(), static_cast<uint32_t>(DisconnectCode::Kicked));

    EXPECT_EQ(chat(admin, "/ban " + std::to_string(victim_id) + " griefing"),
              "banned #" + std::to_string(victim_id) + " at 127.0.0.2: griefing");
    // The line after "hello all" is already the ban reason, so none of the commands or replies in
    // between reached the victim.
    auto reason = next_chat(victim);
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->player_id, PLAYER_ID_SERVER);
    EXPECT_EQ(reason->message, "griefing");
    EXPECT_EQ(victim.wait_disconnect(), static_cast<uint32_t>(DisconnectCode::Banned));

    // The banned address is refused at connect; others still join.
    TestClient again;
    bind_client(again, "127.0.0.2");
    // The connection is made first and the ban code follows, so success at this point does not
    // mean the ban was missed.
    ASSERT_TRUE(again.connect(srv.port(), PROTOCOL_REVISION_4));
    EXPECT_EQ(again.wait_disconnect(), static_cast<uint32_t>(DisconnectCode::Banned));
    TestClient other;
    EXPECT_TRUE(other.join(srv.port(), "Other", 1));
}

TEST(ServerAdmin, MessageOfTheDayFollowsTheOwnCreatePlayer) {
    ServerOptions options = test_options();
    options.motd = "Welcome to Korvid";
    RunningServer srv(options);
    ASSERT_TRUE(srv.prepared);
    TestClient c;
    ASSERT_TRUE(c.load_map(srv.port()));
    c.clear();
    // Sent by hand, and the inbox is read directly below, because waiting for a packet takes it
    // out and would lose the order in which the two arrived.
    c.send(PacketExistingPlayer{c.game_state.player_id, 0, 0, 2, 0, {1, 2, 3}, "Newcomer"});
    auto until = TestClient::now() + 3.0;
    while(TestClient::now() < until && c.count(PacketChatMessage::id) == 0)
        c.pump(10);
    int create_at = -1, motd_at = -1;
    for(size_t i = 0; i < c.inbox.size(); i++) {
        const Received& r = c.inbox[i];
        PacketCreatePlayer create;
        PacketChatMessage line;
        // Spawns of other players use the same packet, so only the one with this client's id
        // counts.
        if(r.id == PacketCreatePlayer::id && protocol_decode(r.payload, create) &&
           create.player_id == c.game_state.player_id)
            create_at = static_cast<int>(i);
        if(r.id == PacketChatMessage::id && protocol_decode(r.payload, line) && line.message == "Welcome to Korvid") {
            motd_at = static_cast<int>(i);
            EXPECT_EQ(line.chat_type, CHAT_SYSTEM);
            EXPECT_EQ(line.player_id, SERVER_SAY_SENDER);
        }
    }
    // Both positions have to be found before they are compared: -1 for a missing spawn would
    // otherwise pass as being earlier.
    ASSERT_GE(create_at, 0);
    ASSERT_GE(motd_at, 0);
    EXPECT_LT(create_at, motd_at);

    // Once per connection: a team change spawns the player again without
    // it; the console's line after the change is the next chat line.
    c.clear();
    c.send(PacketChangeTeam{c.game_state.player_id, 1});
    ASSERT_TRUE(c.wait_for(PacketCreatePlayer::id));
    {
        // The server is running, so its lock is held while the console command works on it, and
        // released before the client waits.
        auto lock = srv.lock();
        server_console_command(srv.server, "say marker");
    }
    // A second welcome sent with the respawn would have come before the marker and been read here
    // in its place.
    auto next = next_chat(c);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->message, "marker");
}
