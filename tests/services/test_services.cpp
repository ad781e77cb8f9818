// SPDX-License-Identifier: GPL-3.0-or-later
// The browser services end to end: a list, version and news service in the
// test on 127.0.0.1, a real korvid-server pinged and found by discovery, and
// hostile services that fail, stall or send rubbish while frames keep polling.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "http_fixture.h"
#include "server_process.h"
#include "services/services.h"

using namespace services_test;

namespace {

// Points the list host and the website at the same fixture server, so one HttpServer can answer
// the list, version and news paths. Tests that start no game server pass 0 for both LAN arguments,
// which leaves the port count at zero.
ServicesConfig config_for(const HttpServer& http, uint16_t lan_port, int lan_ports) {
    ServicesConfig c;
    c.list_host = http.base();
    c.website = http.base() + "/";
    // Short enough that a retry after a failed fetch falls well inside the 20 seconds frames_until
    // allows.
    c.list_retry_seconds = 0.1f;
    c.ping.lan_address = "127.0.0.1"; // never a real broadcast here
    c.ping.lan_port_first = lan_port;
    c.ping.lan_port_count = lan_ports;
    return c;
}

// Frames of the browser: poll until `done` or the bound.
template <class Done>
bool frames_until(Services& s, Done done, double seconds = 20) {
    // Each check runs one poll first, so `done` judges the state that poll has just left. The
    // result is false if the bound passes before `done` holds, which is why callers assert on it.
    return poll_until_done(
        [&] {
            services_poll(s);
            return done();
        },
        seconds);
}

// Returns a copy made under the list's lock. Callers can then loop over the rows without holding
// the lock while further polls change the list.
std::vector<ServerEntry> rows(Services& s) {
    std::lock_guard l(s.list.lock);
    return s.list.entries;
}

// Counts the requests the fixture has recorded for exactly this path. The blank after the path is
// part of the match, so a longer path that merely begins the same way is not counted.
size_t requests_for(HttpServer& http, const std::string& path) {
    auto seen = http.requests();
    return static_cast<size_t>(std::count_if(seen.begin(), seen.end(),
                                             [&](const std::string& r) { return r.starts_with("GET " + path + " "); }));
}

} // namespace

TEST(Services, ListPingDiscoveryVersionAndNews) {
    // Two ports: the real server gets the first, and the second goes into a list row that nobody
    // answers.
    uint16_t port = free_udp_port();
    uint16_t nobody = free_udp_port();
    ASSERT_NE(port, 0);
    ServerProcess server(port, "Local game");
    ASSERT_TRUE(server.wait_ready());

    HttpServer http;
    // The same address goes into the served list and is expected from discovery, which is what
    // lets the two sources meet in one row.
    std::string self = "zev://127.0.0.1:" + std::to_string(port);
    http.serve("/serverlist.json", http_response(R"([
        {"name":"Listed copy","identifier":")" + self +
                                                 R"(","country":"DE","players_current":0,"players_max":12},
        {"name":"No address","identifier":"somewhere:32887","country":"ZZ","players_current":4,"players_max":8},
        {"name":"No map","identifier":"zev://127.0.0.1:)" +
                                                 std::to_string(nobody) + R"(","country":"FR"}])"));
    http.serve("/kd/version/", http_response("v0.1.6"));
    http.serve("/kd/news/",
               http_response(R"([{"caption":"Hello","url":"https://example.org/","image":"iVBORw0KGgo="}])"));

    Services s;
    // Discovery covers a single port, the one the real server was started on.
    ASSERT_TRUE(services_start(s, config_for(http, port, 1)));
    services_open(s);
    // Waits for the ping and for the country "LAN" together. The served list says "DE" for this
    // address, so "LAN" proves that discovery has reached the row, which a ping alone would not.
    auto local_row_ready = [&] {
        for(const ServerEntry& e : rows(s))
            if(serverlist_text(e.identifier) == self)
                return e.ping >= 0 && serverlist_text(e.country) == "LAN";
        return false;
    };
    // The three fetches and the local row may finish in any order, so one condition waits for them
    // together. A request pointer that has become null means that fetch is over.
    ASSERT_TRUE(
        frames_until(s, [&] { return s.news_fetched && !s.version_request && !s.list_request && local_row_ready(); }));

    std::vector<ServerEntry> list = rows(s);
    ASSERT_EQ(list.size(), 3u); // the local server once, from the list and from discovery
    EXPECT_EQ(serverlist_text(list[0].identifier), self);
    // The list called this row "Listed copy"; the name the server process was started with has
    // replaced it.
    EXPECT_EQ(serverlist_text(list[0].name), "Local game");
    EXPECT_EQ(list[0].players_max, 12);
    for(const ServerEntry& e : list)
        if(serverlist_text(e.name) != "Local game") {
            SCOPED_TRACE(serverlist_text(e.name));
            EXPECT_EQ(e.ping, -1); // not pingable, or never answers
            EXPECT_EQ(serverlist_text(e.map), "");
        }
    {
        std::lock_guard l(s.list.lock);
        // The local server has 0 players, the row without a usable address still adds its 4, and
        // the row without counts adds nothing.
        EXPECT_EQ(s.list.total_players, 4);
    }
    // The served v0.1.6 differs from the game's own v0.1.5.
    EXPECT_TRUE(s.update_available);
    ASSERT_EQ(s.news.size(), 1u);
    EXPECT_EQ(s.news[0].caption, "Hello");
    // The picture arrives as base64: 12 characters with one padding sign give 12 / 4 * 3 - 1 = 8
    // bytes.
    EXPECT_EQ(s.news[0].picture.size(), 8u);
    EXPECT_EQ(s.news_generation, 1u);
    std::string host = "Host: 127.0.0.1:" + std::to_string(http.port());
    for(const char* path : {"/serverlist.json", "/kd/version/", "/kd/news/"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(requests_for(http, path), 1u);
        for(const std::string& r : http.requests()) {
            if(r.starts_with(std::string("GET ") + path)) {
                // Compares the whole request, so an added header or a changed line ending fails
                // here.
                EXPECT_EQ(r, std::string("GET ") + path + " HTTP/1.0\r\n" + host + "\r\n\r\n");
            }
        }
    }

    // Opening again asks for the list and version, not for the news again; the
    // local server stays listed meanwhile.
    services_open(s);
    // Looked at before any further poll: the two rows that came only from the list are gone at
    // once, and they return when the new fetch completes.
    EXPECT_EQ(rows(s).size(), 1u);
    ASSERT_TRUE(frames_until(s, [&] { return !s.list_request && !s.version_request; }));
    EXPECT_EQ(requests_for(http, "/serverlist.json"), 2u);
    EXPECT_EQ(requests_for(http, "/kd/news/"), 1u);
    EXPECT_EQ(rows(s).size(), 3u);
    services_stop(s);
}

TEST(Services, HostileListService) {
    struct Case {
        const char* name;
        Canned list;
        bool restarts; // a failed fetch starts all fetches again
    };
    // The first three answers arrive as complete fetches whose content is useless, so nothing is
    // asked again. The last three fail as fetches, by size, status or time, and that is what sets
    // off a retry.
    const Case cases[] = {
        {"invalid json", http_response("[{\"name\":"), false},
        {"not an array", http_response(R"({"name":"x"})"), false},
        {"wrong types", http_response(R"([{"name":1,"players_current":"many"}])"), false},
        {"huge body", http_response(std::string(200000, ' ') + "[]"), true},
        {"error status", http_response("[]", "503 Service Unavailable"), true},
        {"never answers", Canned{"", true}, true},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer http;
        http.serve("/serverlist.json", c.list);
        http.serve("/kd/version/", http_response("v0.1.5"));
        http.serve("/kd/news/", http_response("not json"));
        ServicesConfig config = config_for(http, 0, 0);
        // The huge body has 200000 + 2 bytes, twice this bound. The 300 ms limit below turns the
        // silent server into a failure long before the frame bound.
        config.limits.max_body = 100000;
        config.limits.timeout_ms = 300;
        Services s;
        ASSERT_TRUE(services_start(s, config));
        services_open(s);
        // Leaves the list out of the condition, because a failing list is fetched again and again
        // and may not settle.
        ASSERT_TRUE(frames_until(s, [&] { return !s.version_request && !s.news_request; }));
        EXPECT_FALSE(s.update_available);
        EXPECT_TRUE(s.news.empty());
        EXPECT_TRUE(s.news_fetched); // a completed fetch counts even with a useless body
        if(c.restarts) {
            // At least two, since retries go on while the frames are polled and a third may
            // already have been sent.
            EXPECT_TRUE(frames_until(s, [&] { return requests_for(http, "/serverlist.json") >= 2; }));
            EXPECT_TRUE(rows(s).empty());
        } else {
            ASSERT_TRUE(frames_until(s, [&] { return !s.list_request; }));
            std::vector<ServerEntry> list = rows(s);
            // The row with wrong types may be dropped or kept; if it is kept, the loop below
            // requires plain defaults in place of the bad values.
            EXPECT_LE(list.size(), 1u);
            for(const ServerEntry& e : list) {
                EXPECT_EQ(serverlist_text(e.name), "");
                EXPECT_EQ(e.players_current, 0);
                EXPECT_EQ(e.ping, -1);
            }
            EXPECT_FALSE(s.list_request);
            EXPECT_EQ(requests_for(http, "/serverlist.json"), 1u);
        }
        services_stop(s);
    }
}

TEST(Services, RefreshWaitsForTheRunningListFetch) {
    HttpServer http;
    http.serve("/serverlist.json", Canned{"", true});
    http.serve("/kd/version/", http_response("v0.1.5"));
    ServicesConfig config = config_for(http, 0, 0);
    // Longer than the 20 second frame bound, so the list fetch cannot time out and free its place
    // while the test runs.
    config.limits.timeout_ms = 60000;
    Services s;
    ASSERT_TRUE(services_start(s, config));
    services_open(s);
    // Waits until the server has seen the first request, so that a second fetch would show up as a
    // count of 2.
    ASSERT_TRUE(frames_until(s, [&] { return requests_for(http, "/serverlist.json") == 1; }));
    services_refresh(s);
    services_poll(s);
    EXPECT_TRUE(s.list_request);
    EXPECT_EQ(requests_for(http, "/serverlist.json"), 1u);
    // The news failed (no such path): asked again at the next opening.
    ASSERT_TRUE(frames_until(s, [&] { return !s.news_request; }));
    EXPECT_FALSE(s.news_fetched);
    services_stop(s);
    // Stopping drops the fetch that was still pending.
    EXPECT_FALSE(s.list_request);
}

// The opening's requests reach the services in the order they start: the
// list, the version, the news (not in the order the frame polls them).
TEST(Services, OpeningRequestsGoOutListVersionNews) {
    for(int run = 0; run < 3; run++) {
        HttpServer http;
        http.serve("/serverlist.json", http_response("[]"));
        http.serve("/kd/version/", http_response("v0.1.5"));
        http.serve("/kd/news/", http_response("[]"));
        Services s;
        ASSERT_TRUE(services_start(s, config_for(http, 0, 0)));
        services_open(s);
        ASSERT_TRUE(frames_until(s, [&] { return http.requests().size() == 3; }));
        std::vector<std::string> paths;
        for(const std::string& r : http.requests())
            paths.push_back(r.substr(r.find(' ') + 1, r.find(' ', r.find(' ') + 1) - r.find(' ') - 1));
        EXPECT_EQ(paths, (std::vector<std::string>{"/serverlist.json", "/kd/version/", "/kd/news/"}));
        services_stop(s);
    }
}

TEST(Services, UnusableEndpointsMakeNoRequest) {
    HttpServer http;
    ServicesConfig config = config_for(http, 0, 0);
    config.list_host = "ftp://127.0.0.1";
    config.website = "127.0.0.1:80";
    Services s;
    // Starting succeeds even with endpoints that cannot be used; they show only as null requests
    // once the browser is opened.
    ASSERT_TRUE(services_start(s, config));
    services_open(s);
    EXPECT_FALSE(s.list_request);
    EXPECT_FALSE(s.version_request);
    EXPECT_FALSE(s.news_request);
    services_poll(s);
    services_refresh(s); // tries again; still nothing to ask
    EXPECT_FALSE(s.list_request);
    services_stop(s);
}

TEST(Services, VersionCheck) {
    struct Case {
        const char* name;
        Canned version;
        bool update;
        const char* logged; // the "newest game version" line, or none
    };
    // Any text other than the game's own version counts as an update, even a trailing line break.
    // A NUL ends the text, and a control character is logged as a question mark. The explicit
    // length 9 (6 + 1 + 2) keeps the NUL and the bytes after it in the served body.
    const Case cases[] = {
        {"ours", http_response("v0.1.5"), false, "newest game version: v0.1.5"},
        {"newer", http_response("v0.1.6"), true, "newest game version: v0.1.6"},
        {"ours and a line break", http_response("v0.1.5\n"), true, "newest game version: v0.1.5"},
        {"ours, a NUL and more", http_response(std::string("v0.1.5\0zz", 9)), false, "newest game version: v0.1.5\n"},
        {"control characters", http_response("v9\x1b[2J"), true, "newest game version: v9?[2J"},
        {"failed fetch", http_response("v0.1.6", "404 Not Found"), false, nullptr},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer http;
        http.serve("/kd/version/", c.version);
        // An empty array lets the list fetch complete. A failed one would start the fetches again
        // while the version is being checked.
        http.serve("/serverlist.json", http_response("[]"));
        Services s;
        ASSERT_TRUE(services_start(s, config_for(http, 0, 0)));
        // Starts from the opposite of the expected value, so the check passes only if the flag was
        // really written, also for the failed fetch.
        s.update_available = !c.update;
        testing::internal::CaptureStderr();
        services_open(s);
        bool done = frames_until(s, [&] { return !s.version_request && !s.list_request; });
        // Ends the capture before the assertion below can leave the test, so stderr is restored in
        // either case.
        std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(done);
        EXPECT_EQ(s.update_available, c.update);
        if(c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            EXPECT_NE(log.find("current game version: v0.1.5"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("game version"), std::string::npos) << log;
        }
        services_stop(s);
    }
}

// No list service at all (nothing listens on its port): the browser's status
// line says so and when it asks again; the log tells the failure once, then
// sums up the repeats.
TEST(Services, AMissingListServiceIsToldOnceAndRetried) {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in a = loopback(0);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    close(probe); // the port is free again: connections are refused
    const std::string host = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    ServicesConfig config;
    config.list_host = host;
    config.website = host;
    config.list_retry_seconds = 0.05f;
    config.ping.lan_address = "127.0.0.1";
    config.ping.lan_port_count = 0;
    Services s;
    ASSERT_TRUE(services_start(s, config));
    EXPECT_EQ(services_list_status(s), "Fetching servers...");
    testing::internal::CaptureStderr();
    services_open(s);
    const std::string url = host + "/serverlist.json";
    int retries = 0;
    std::string status;
    ASSERT_TRUE(poll_until_done(
        [&] {
            const bool was_running = s.list_request != nullptr;
            services_poll(s);
            if(was_running && !s.list_request)
                retries++;
            if(s.list_state == ListFetch::Failed)
                status = services_list_status(s);
            return retries >= 4;
        },
        20));
    services_stop(s);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status.rfind("Could not fetch the server list (", 0), 0U) << status;
    EXPECT_NE(status.find("; retrying"), std::string::npos) << status;
    size_t told = 0;
    for(size_t at = log.find("Fetch of " + url + " failed: "); at != std::string::npos;
        at = log.find("Fetch of " + url + " failed: ", at + 1))
        told++;
    EXPECT_EQ(told, 1U) << log;
    EXPECT_NE(log.find("Fetch of " + url + " failed " + std::to_string(retries - 1) + " more times in "),
              std::string::npos)
        << log;
}
