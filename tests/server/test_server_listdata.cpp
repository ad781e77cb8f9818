// SPDX-License-Identifier: GPL-3.0-or-later
// The list service's own records without a network: announce bodies checked
// field by field, the list's cap, replacement and expiry, the news picture's
// base64 against the client's decoder, and the forms --announce takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/listservice.h"
#include "server_fixture.h"
#include "services/news.h"
#include "services/serverlist.h"

namespace {

// Drives the list service by calling its functions directly and passing the clock in as a plain
// number, so expiry and the logging limit are checked without waiting. Announce bodies are read
// into entries, entries are accepted into a ListServiceState, and the state is rendered back to
// JSON. That JSON is parsed with the same functions the client side uses, so writer and reader are
// checked against each other. The entries built here differ only in their identifier, which is
// what the list tells servers apart by.
ListEntry entry_named(const std::string& identifier) {
    ListEntry e;
    e.name = "n";
    e.map = "m";
    e.game_mode = "ctf";
    e.identifier = identifier;
    e.players_max = 8;
    return e;
}

} // namespace

TEST(ListData, AnnounceBodies) {
    struct Case {
        const char* body;
        bool ok;
    };
    // The accepted rows sit on the edges: 8 of 8 players, port 65535 and an unknown key that is
    // ignored. Most refused rows break one rule, such as 9 players of 8, a maximum of 257, a
    // 21-character map or an 8-character game mode. The port 18446744073709551615 would become
    // 65535 if cut to 16 bits, so the range has to be checked before the value is narrowed.
    const Case cases[] = {
        {R"({"name":"A","map":"m","game_mode":"ctf","players_current":2,"players_max":8,"port":32887})", true},
        {R"({"name":"A","map":"m","game_mode":"ctf","players_current":8,"players_max":8,"port":65535,"extra":[1]})",
         true},
        {R"({"name":"A","map":"m","game_mode":"ctf","players_current":9,"players_max":8,"port":1})", false},
        {R"({"name":"A","map":"m","game_mode":"ctf","players_current":0,"players_max":257,"port":1})", false},
        {R"({"name":"A","map":"m","game_mode":"ctf","players_current":0,"players_max":8,"port":18446744073709551615})",
         false},
        {R"({"name":"A","map":"m","game_mode":"ctf","players_current":0,"players_max":8,"port":-1})", false},
        {R"({"name":"A","map":"m","game_mode":"ctf","players_current":0,"players_max":8,"port":1e3})", false},
        {R"({"name":"A","map":"m","game_mode":"ctf","players_current":0,"players_max":8,"port":"1"})", false},
        {R"({"name":"","map":"m","game_mode":"ctf","players_current":0,"players_max":8,"port":1})", false},
        {R"({"name":"A","map":"123456789012345678901","game_mode":"ctf","players_current":0,"players_max":8,"port":1})",
         false},
        {R"({"name":"A","map":"m","game_mode":"12345678","players_current":0,"players_max":8,"port":1})", false},
        {R"({"name":"A\u007f","map":"m","game_mode":"ctf","players_current":0,"players_max":8,"port":1})", false},
        {R"({"name":"A","map":"m","game_mode":"ctf","players_current":0,"players_max":8})", false},
        {R"(["name"])", false},
        {"\xff\xfe", false},
        {"", false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Fresh for each case, so a reason left by an earlier refusal cannot satisfy the check
        // below.
        std::string why;
        auto e = listservice_read_announce(c.body, "127.0.0.9", why);
        EXPECT_EQ(e.has_value(), c.ok) << why;
        if(!c.ok) {
            EXPECT_FALSE(why.empty());
        }
    }
    std::string why;
    // Relies on the first row staying as it is: its port 32887 and its 2 players are checked here.
    auto e = listservice_read_announce(cases[0].body, "127.0.0.9", why);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->identifier, "zev://127.0.0.9:32887"); // the sender's own address, never a claimed one
    EXPECT_EQ(e->players_current, 2);
    EXPECT_TRUE(e->country.empty());
}

TEST(ListData, CapReplacementAndExpiry) {
    ListServiceState state;
    // An entry accepted at 100 is still listed at 129 and gone at 131. The one refreshed at 110 is
    // only 21 seconds old by then and stays.
    state.expiry = 30;
    std::string why;
    for(size_t i = 0; i < LISTSERVICE_MAX_ENTRIES; i++)
        ASSERT_TRUE(listservice_accept(state, entry_named("zev://127.0.0.1:" + std::to_string(i + 1)), 100, why));
    // Port 60000 has to lie above the ports used to fill the list, or this would be a refresh and
    // not a new server.
    EXPECT_FALSE(listservice_accept(state, entry_named("zev://127.0.0.1:60000"), 100, why));
    EXPECT_FALSE(why.empty());
    ListEntry again = entry_named("zev://127.0.0.1:1");
    again.players_current = 5;
    EXPECT_TRUE(listservice_accept(state, again, 110, why)); // a listed server refreshes when full
    EXPECT_EQ(state.announced.size(), LISTSERVICE_MAX_ENTRIES);

    std::vector<ServerEntry> rows;
    ASSERT_TRUE(serverlist_parse(listservice_list_json(state, 129), rows));
    EXPECT_EQ(rows.size(), LISTSERVICE_MAX_ENTRIES);
    ASSERT_TRUE(serverlist_parse(listservice_list_json(state, 131), rows)); // all but the refreshed one expired
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].players_current, 5);
    EXPECT_TRUE(listservice_accept(state, entry_named("zev://127.0.0.1:60000"), 131, why)); // room again
    // Port 1 and port 60000 remain, so by now the expired records have left the state itself and
    // not just the rendered list.
    EXPECT_EQ(state.announced.size(), 2u);

    // The own row comes first, and an announce under its address is not listed twice.
    state.self = entry_named("zev://127.0.0.1:60000");
    // The announced entry with this address is named "n", so the name shows which of the two was
    // kept. Two announced entries plus the own one give two rows.
    state.self->name = "self";
    ASSERT_TRUE(serverlist_parse(listservice_list_json(state, 131), rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(serverlist_text(rows[0].name), "self");
    EXPECT_EQ(serverlist_text(rows[1].identifier), "zev://127.0.0.1:1");
}

TEST(ListData, NewsPictureDecodesWithTheClientsReader) {
    // The lengths leave every remainder by 3, so each form of base64 padding occurs, and 0 covers
    // a missing picture.
    for(size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 255u, 256u}) {
        SCOPED_TRACE(n);
        std::string bytes;
        // 37 is odd, so the 256-byte picture holds each byte value exactly once, zero included.
        for(size_t i = 0; i < n; i++)
            bytes.push_back(static_cast<char>(i * 37 + 11));
        std::vector<NewsItem> items;
        ASSERT_TRUE(news_parse(listservice_news_json(bytes, "zev://127.0.0.1:32887"), items));
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(std::string(items[0].picture.begin(), items[0].picture.end()), bytes);
        EXPECT_EQ(items[0].url, "zev://127.0.0.1:32887");
        EXPECT_EQ(items[0].color, 0xFFFFFF);
    }
    // Fixed strings pin the encoding itself; a mistake shared by encoder and decoder would pass
    // the round trip above.
    EXPECT_EQ(listservice_base64("Man"), "TWFu");
    EXPECT_EQ(listservice_base64("Ma"), "TWE=");
    EXPECT_EQ(listservice_base64("M"), "TQ==");
}

TEST(ListData, AnnounceUrlForms) {
    struct Case {
        const char* value;
        const char* url; // nullptr: refused
    };
    // An address with no path, or just a slash, gets the default path, while any other path is
    // kept as given. Refused are a missing host, a scheme other than http or https, no scheme at
    // all, and spaces or line breaks.
    const Case cases[] = {
        {"http://127.0.0.1:32880", "http://127.0.0.1:32880/kd/announce"},
        {"http://127.0.0.1:32880/", "http://127.0.0.1:32880/kd/announce"},
        {"http://127.0.0.1:32880/other/path", "http://127.0.0.1:32880/other/path"},
        {"https://127.0.0.1", "https://127.0.0.1/kd/announce"},
        {"http://", nullptr},
        {"http:///kd/announce", nullptr},
        {"ftp://127.0.0.1", nullptr},
        {"file:///etc/passwd", nullptr},
        {"127.0.0.1:32880", nullptr},
        {"http://127.0.0.1:32880/a b", nullptr},
        {"http://127.0.0.1\r\nX: y", nullptr},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto url = announce_url(c.value);
        if(c.url) {
            ASSERT_TRUE(url);
            EXPECT_EQ(*url, c.url);
        } else {
            EXPECT_FALSE(url);
        }
    }
}

TEST(ListData, RefusalsAreLoggedAtMostOnceASecond) {
    ListServiceState state;
    // The refusal at 10.0 is logged; those at 10.2 and 10.9 fall within the same second and are
    // only counted.
    for(double now : {10.0, 10.2, 10.9})
        listservice_log_refusal(state, "127.0.0.1", "bad", now);
    EXPECT_EQ(state.refusals_unlogged, 2u);
    // Exactly one second after the last logged refusal is enough to log again, which also resets
    // the count.
    listservice_log_refusal(state, "127.0.0.1", "bad", 11.0);
    EXPECT_EQ(state.refusals_unlogged, 0u);
    EXPECT_DOUBLE_EQ(state.refusal_logged, 11.0);
}

TEST(ListData, OwnAnnounceIsAcceptedWhateverTheName) {
    struct Case {
        std::string name;
        size_t listed; // bytes of the name listed: cut at 31, on a character boundary
    };
    // With 30 letters and a two-byte character, a cut at 31 would split the character, so 30 bytes
    // remain. With 29 letters and a three-byte one, the cut would keep two of its bytes, so all
    // three go. The 40 plain letters are cut at exactly 31.
    const Case cases[] = {{"Plain", 5},
                          {std::string(30, 'a') + "\xc3\xa9", 30},
                          {std::string(40, 'b'), 31},
                          {std::string(29, 'c') + "\xe2\x82\xac", 29}};
    for(const auto& [name, listed] : cases) {
        SCOPED_TRACE(name);
        ServerOptions o = server_test::test_options();
        o.name = name;
        Server server;
        ASSERT_TRUE(server_prepare(server, o));
        // Set by hand because no socket is opened here; the announce body carries it and it ends
        // up in the identifier.
        server.bound_port = 4321;
        std::string why;
        auto e = listservice_read_announce(listservice_announce_body(server), "127.0.0.1", why);
        ASSERT_TRUE(e) << why;
        EXPECT_EQ(e->identifier, "zev://127.0.0.1:4321");
        EXPECT_EQ(e->name, name.substr(0, listed));
        // The entry built directly from the server must shorten the name the same way as the one
        // that went through the announce body.
        EXPECT_EQ(e->name, listservice_entry_of(server, "127.0.0.1").name);
    }
}
