// SPDX-License-Identifier: GPL-3.0-or-later
// Server list: list documents and local answers read into rows, bounds and
// clamps on outside values, the sort orders, one row per address.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "services/serverlist.h"

namespace {

// Checks the server list code without network traffic: list documents and LAN answers parsed into
// rows, addresses decoded, rows sorted, and the shared list that merges fetched and local servers.
// The two helpers build a row from literals and flatten the order of rows into one string, so a
// whole sort is compared at once. The tests on a shared list run a sequence of installs, pings and
// sorts, where the expected rows depend on the steps before.
ServerEntry row(const char* name, int players, int max, int ping, const char* country, const char* id = "") {
    ServerEntry e;
    serverlist_copy_text(e.name, name);
    e.players_current = players;
    e.players_max = max;
    e.ping = ping;
    serverlist_copy_text(e.country, country);
    serverlist_copy_text(e.identifier, id);
    return e;
}

// Each name is followed by a blank, so the expected strings in the sort test end with one as well.
std::string names(const std::vector<ServerEntry>& rows) {
    std::string out;
    for(const ServerEntry& e : rows)
        out += std::string(serverlist_text(e.name)) + " ";
    return out;
}

} // namespace

TEST(ServerListParse, Documents) {
    struct Case {
        const char* name;
        std::string body;
        bool array;
        size_t rows;
    };
    // Elements that are not objects still take a row, so [1,"x",null,[],{}] gives five. A syntax
    // error or text after the array fails the whole document, and so does 1e999, which no double
    // can hold; 1e300 fits a double and is clamped in the next test.
    const Case cases[] = {
        {"empty array", "[]", true, 0},
        {"one server", R"([{"name":"A","identifier":"zev://1.2.3.4:32887"}])", true, 1},
        {"byte order mark", "\xEF\xBB\xBF[{}]", true, 1},
        {"non-objects give empty rows", R"([1,"x",null,[],{}])", true, 5},
        {"object instead of array", R"({"name":"A"})", false, 0},
        {"number", "42", false, 0},
        {"truncated", R"([{"name":"A")", false, 0},
        {"trailing garbage", "[] x", false, 0},
        {"empty text", "", false, 0},
        {"not utf-8 text", "\xFF\xFE[", false, 0},
        {"number out of double range", "[1e999]", false, 0},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three rows are there beforehand, so the parser has to replace them; a document that
        // fails must leave none.
        std::vector<ServerEntry> rows(3);
        EXPECT_EQ(serverlist_parse(c.body, rows), c.array);
        EXPECT_EQ(rows.size(), c.rows);
        // A parsed row has no ping result yet, which is stored as -1. For documents without rows
        // the loop does nothing.
        for(const ServerEntry& e : rows)
            EXPECT_EQ(e.ping, -1);
    }
}

TEST(ServerListParse, Fields) {
    std::vector<ServerEntry> rows;
    ASSERT_TRUE(serverlist_parse(R"([{"name":"Alpha","map":"hallway","game_mode":"ctf","players_current":5,
        "players_max":32,"identifier":"zev://16777343:32887","country":"DE"},
        {"name":7,"map":["x"],"game_mode":null,"players_current":"5","players_max":{},"identifier":false},
        {"players_current":3.9,"players_max":-2.9},
        {"players_current":1e300,"players_max":-1e300},
        {"players_current":18446744073709551615,"players_max":-9223372036854775808},
        {"name":"0123456789012345678901234567890123456789","map":"012345678901234567890123",
         "game_mode":"0123456789","identifier":"zev://0123456789012345678901234567890","country":"ABCDE"}])",
                                 rows));
    ASSERT_EQ(rows.size(), 6u);
    const ServerEntry& a = rows[0];
    EXPECT_EQ(serverlist_text(a.name), "Alpha");
    EXPECT_EQ(serverlist_text(a.map), "hallway");
    EXPECT_EQ(serverlist_text(a.game_mode), "ctf");
    EXPECT_EQ(a.players_current, 5);
    EXPECT_EQ(a.players_max, 32);
    EXPECT_EQ(serverlist_text(a.identifier), "zev://16777343:32887");
    EXPECT_EQ(serverlist_text(a.country), "DE");
    // Wrong types leave empty fields and zeros.
    const ServerEntry& b = rows[1];
    EXPECT_EQ(serverlist_text(b.name), "");
    EXPECT_EQ(serverlist_text(b.map), "");
    // The document has the string "5" here; text is not converted to a number.
    EXPECT_EQ(b.players_current, 0);
    EXPECT_EQ(b.players_max, 0);
    EXPECT_EQ(serverlist_text(b.identifier), "");
    // Numbers are truncated toward zero and clamped to the int range.
    EXPECT_EQ(rows[2].players_current, 3);
    EXPECT_EQ(rows[2].players_max, -2);
    EXPECT_EQ(rows[3].players_current, INT_MAX);
    EXPECT_EQ(rows[3].players_max, INT_MIN);
    // These two are integers at the limits of 64 bits, while the row before uses floating-point
    // values. Both kinds have to be clamped, since a plain cast to int would not keep the sign or
    // size.
    EXPECT_EQ(rows[4].players_current, INT_MAX);
    EXPECT_EQ(rows[4].players_max, INT_MIN);
    // Texts are cut at their bounds.
    const ServerEntry& f = rows[5];
    // The 40 characters of the name are cut to 31, the 24 of the map to 20, the 10 of the game
    // mode to 7 and the 37 of the identifier to 31.
    EXPECT_EQ(serverlist_text(f.name).size(), 31u);
    EXPECT_EQ(serverlist_text(f.map).size(), 20u);
    EXPECT_EQ(serverlist_text(f.game_mode).size(), 7u);
    EXPECT_EQ(serverlist_text(f.identifier).size(), 31u);
    EXPECT_EQ(serverlist_text(f.country), "ABC");
}

TEST(ServerListParse, HugeArrayKeepsTheFirstEntries) {
    // A million elements are valid JSON, so the parse succeeds but keeps rows only up to the
    // bound. The name in row 0 shows that the head of the array is kept and not the tail.
    std::string body = "[";
    for(int i = 0; i < 1000000; i++)
        body += i ? ",{\"players_current\":1}" : "{\"name\":\"first\",\"players_current\":1}";
    body += "]";
    std::vector<ServerEntry> rows;
    ASSERT_TRUE(serverlist_parse(body, rows));
    ASSERT_EQ(rows.size(), SERVERLIST_MAX_ENTRIES);
    EXPECT_EQ(serverlist_text(rows[0].name), "first");
}

TEST(ServerListParse, LocalAnswer) {
    ServerEntry e;
    ASSERT_TRUE(serverlist_lan_entry(R"({"name":"LAN game","game_mode":"tc","map":"island","players_current":2,
        "players_max":16,"country":"US","identifier":"zev://8.8.8.8:1"})",
                                     0x0100007F, 32887, 12, e));
    EXPECT_EQ(serverlist_text(e.name), "LAN game");
    EXPECT_EQ(serverlist_text(e.game_mode), "tc");
    EXPECT_EQ(serverlist_text(e.map), "island");
    EXPECT_EQ(e.players_current, 2);
    EXPECT_EQ(e.players_max, 16);
    // The address is the sender's, the country is always LAN.
    EXPECT_EQ(serverlist_text(e.identifier), "zev://16777343:32887");
    EXPECT_EQ(serverlist_text(e.country), "LAN");
    EXPECT_EQ(e.ping, 12);
    // Only a JSON object is accepted. "[]" and "null" are valid JSON and still refused, and "HI"
    // is the plain reply to a ping.
    for(const char* bad : {"[]", "HI", "", "{\"name\":", "null"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(serverlist_lan_entry(bad, 0x0100007F, 1, 0, e));
    }
}

TEST(ServerListAddress, Identifiers) {
    struct Case {
        const char* id;
        bool ok;
        uint32_t ipv4;
        uint16_t port;
    };
    const Case cases[] = {
        {"zev://127.0.0.1:32887", true, 0x0100007F, 32887},
        {"zev://16777343:32890", true, 0x0100007F, 32890},
        {"zev://1.2.3.4", true, 0x04030201, 32887},
        {"qux://1.2.3.4:32887", false, 0, 0},
        {"1.2.3.4:32887", false, 0, 0},
        {"zev://example.org:32887", false, 0, 0},
        {"", false, 0, 0},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto a = serverlist_address(c.id);
        ASSERT_EQ(a.has_value(), c.ok);
        if(c.ok) {
            EXPECT_EQ(a->ipv4, c.ipv4);
            EXPECT_EQ(a->port, c.port);
        }
    }
}

TEST(ServerListSort, Orders) {
    std::vector<ServerEntry> base = {
        row("delta", 5, 32, 80, "DE"), row("alpha", 5, 32, 40, "US"),   row("bravo", 12, 32, -1, "FR"),
        row("lan", 0, 8, 3, "LAN"),    row("charlie", 0, 32, 10, "GB"),
    };
    // The maps are numbered in an order that differs from that of the names, so a sort by the
    // wrong column cannot give the expected string.
    serverlist_copy_text(base[0].map, "m2");
    serverlist_copy_text(base[1].map, "m3");
    serverlist_copy_text(base[2].map, "m1");
    serverlist_copy_text(base[3].map, "m5");
    serverlist_copy_text(base[4].map, "m4");
    struct Case {
        ServerSort order;
        const char* names;
    };
    // The default order puts LAN rows first, even with no players, then more players, then lower
    // ping: alpha at 40 ms precedes delta at 80 ms with 5 players each. Sorting by ping treats -1
    // as a plain number, so bravo, without a result, comes first.
    const Case cases[] = {
        {ServerSort::Default, "lan bravo alpha delta charlie "},
        {ServerSort::Name, "alpha bravo charlie delta lan "},
        {ServerSort::Map, "bravo delta alpha charlie lan "},
        {ServerSort::Ping, "bravo lan charlie alpha delta "},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.names);
        std::vector<ServerEntry> rows = base;
        serverlist_sort_entries(rows, c.order);
        EXPECT_EQ(names(rows), c.names);
    }
    // Only the falling player counts are checked, because alpha and delta tie at 5 and lan and
    // charlie at 0, and the order within a tie is left open.
    std::vector<ServerEntry> rows = base;
    serverlist_sort_entries(rows, ServerSort::Players);
    for(size_t i = 1; i < rows.size(); i++)
        EXPECT_GE(rows[i - 1].players_current, rows[i].players_current);
}

TEST(ServerListShared, OneRowPerAddress) {
    ServerList list;
    ServerEntry lan;
    ASSERT_TRUE(
        serverlist_lan_entry(R"({"name":"Home","players_current":3,"players_max":8})", 0x0100007F, 32887, 5, lan));
    // The same local server answering twice stays one row.
    serverlist_add_local(list, lan);
    serverlist_add_local(list, lan);
    ASSERT_EQ(list.entries.size(), 1u);
    // 3 and not 6: the repeated answer must not be counted twice.
    EXPECT_EQ(list.total_players, 3);

    // The public list names it too (dotted), twice, next to another server.
    std::vector<ServerEntry> fetched = {row("Home (public)", 1, 8, -1, "DE", "zev://127.0.0.1:32887"),
                                        row("Other", 2, 8, -1, "FR", "zev://10.0.0.2:32887"),
                                        row("Home again", 1, 8, -1, "DE", "zev://16777343:32887"),
                                        row("", 0, 0, -1, ""), row("", 0, 0, -1, "")};
    serverlist_install(list, fetched);
    // One local row and five fetched ones give four. The dotted and the decimal form are the same
    // address and join the local row, "Other" is the second, and the two rows with empty
    // identifiers have no address to match on, so both stay.
    ASSERT_EQ(list.entries.size(), 4u);
    const ServerEntry& home = list.entries[0];
    EXPECT_EQ(serverlist_text(home.country), "LAN");
    EXPECT_EQ(serverlist_text(home.name), "Home");
    // The row keeps the public identifier, the key of its ping result.
    EXPECT_EQ(serverlist_text(home.identifier), "zev://127.0.0.1:32887");
    // 3 from the local answer plus 2 from "Other". The player counts in the public rows for Home
    // are not added.
    EXPECT_EQ(list.total_players, 5);

    serverlist_set_ping(list, "zev://127.0.0.1:32887", 0.0421f);
    // 42.1 ms is rounded up to 43.
    EXPECT_EQ(list.entries[0].ping, 43);
    serverlist_set_ping(list, "zev://10.0.0.2:32887", 0.15f);
    EXPECT_EQ(list.entries[1].ping, 150);
    // A result for a server no longer listed changes nothing.
    serverlist_set_ping(list, "zev://10.9.9.9:1", 0.001f);
    EXPECT_EQ(list.entries.size(), 4u);

    // Opening the browser again keeps the local server; the public rows go.
    serverlist_reset(list);
    // Home stays although it had taken over the public identifier.
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(serverlist_text(list.entries[0].name), "Home");
}

TEST(ServerListShared, TotalPlayersSaturates) {
    ServerList list;
    // Adding two INT_MAX values as plain ints would be signed overflow, which is undefined; the
    // sum has to stop at the limit.
    serverlist_install(
        list, {row("a", INT_MAX, 0, -1, "", "zev://1.1.1.1:1"), row("b", INT_MAX, 0, -1, "", "zev://1.1.1.2:1")});
    EXPECT_EQ(list.total_players, INT_MAX);
    // The second install starts its total anew. Carried on from INT_MAX, the sum would be
    // 2147483647 - 2147483648 - 5 = -6 and not INT_MIN.
    serverlist_install(list,
                       {row("a", INT_MIN, 0, -1, "", "zev://1.1.1.1:1"), row("b", -5, 0, -1, "", "zev://1.1.1.2:1")});
    EXPECT_EQ(list.total_players, INT_MIN);
}

TEST(ServerListShared, PingMilliseconds) {
    struct Case {
        float seconds;
        int ms;
    };
    // Fractions round up, so 0.1 ms shows as 1 while an exact 0 stays 0. Negative times give 0 and
    // huge ones stop at 999999. As a float 0.15 is slightly above 0.15, yet it must give 150 and
    // not 151.
    const Case cases[] = {{0.15f, 150}, {0.0001f, 1}, {0.0f, 0}, {2.5f, 2500}, {-1.0f, 0}, {1e9f, 999999}};
    for(const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(serverlist_ping_ms(c.seconds), c.ms);
    }
}

TEST(ServerListShared, PingResultsKeepTheDefaultOrder) {
    // Rows in default order; each result moves one row. After every result
    // the list must read as a full default sort of the same rows would.
    ServerList list;
    std::vector<ServerEntry> fetched;
    // The remainders make many rows share names and player counts, so ties are common, and every
    // 23rd row is a LAN one.
    for(int i = 0; i < 200; i++) {
        std::string id = "zev://10.0.0." + std::to_string(i) + ":32887";
        fetched.push_back(
            row(("s" + std::to_string(i % 37)).c_str(), i % 5, 8, -1, i % 23 == 0 ? "LAN" : "DE", id.c_str()));
    }
    serverlist_install(list, fetched);
    // Holds the sort fields and the name but not the identifier, so rows equal in all of these may
    // stand in either order. The country counts only as LAN or not.
    auto key = [](const ServerEntry& e) {
        return std::to_string(serverlist_text(e.country) == "LAN") + "/" + std::to_string(e.players_current) + "/" +
               std::to_string(e.ping) + "/" + std::string(serverlist_text(e.name));
    };
    // A fixed seed and unsigned arithmetic, which wraps by definition, repeat the same sequence on
    // every run. Targets range from 0 to 199 and times from 0 to 0.299 seconds.
    uint32_t seed = 12345;
    for(int step = 0; step < 600; step++) {
        seed = seed * 1103515245u + 12345u;
        int target = static_cast<int>((seed >> 8) % 200);
        float seconds = static_cast<float>((seed >> 4) % 300) / 1000.0f;
        serverlist_set_ping(list, "zev://10.0.0." + std::to_string(target) + ":32887", seconds);
        if(step == 300)
            serverlist_sort(list, ServerSort::Name); // a header sort; the next result restores the default order
        // The list is now in name order, so there is nothing to compare. Step 301 must then
        // restore the default order for all rows, not just move the one it updates.
        if(step == 300)
            continue;
        // Built from the list's own rows, so the loop below compares order alone.
        std::vector<ServerEntry> expected = list.entries;
        serverlist_sort_entries(expected, ServerSort::Default);
        ASSERT_EQ(list.entries.size(), expected.size());
        for(size_t i = 0; i < expected.size(); i++)
            ASSERT_EQ(key(list.entries[i]), key(expected[i])) << "step " << step << " row " << i;
    }
}
