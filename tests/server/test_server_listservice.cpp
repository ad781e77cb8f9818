// SPDX-License-Identifier: GPL-3.0-or-later
// korvid-server's list service and announcer, as programs on 127.0.0.1: the
// documents read by the client's own readers, an announcing server coming
// and going, hostile announces, and games served while HTTP is served.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "server_fixture.h"
#include "services/news.h"
#include "services/serverlist.h"
#include "services/services.h"
#include "services/webrequest.h"

namespace {

const std::string server_binary = std::string(KORVID_RUNTIME_DIR) + "/korvid-server";

// The port is given in host byte order; port 0 asks the kernel to choose one at bind, which is how
// free_port uses it.
sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A free port of the given socket type on 127.0.0.1 (bound once and released).
uint16_t free_port(int type) {
    int fd = socket(AF_INET, type, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    // The chain stops at the first step that fails. After a bind to port 0, getsockname overwrites
    // `a` with the port the kernel chose.
    bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    if(fd >= 0)
        close(fd);
    // 0 stands for failure; ListServer::spawn turns it into a failed start.
    return ok ? ntohs(a.sin_port) : 0;
}

// A korvid-server on free game and HTTP ports of 127.0.0.1. A port found
// free can be taken by another test before the server binds it: then the
// server is started again on fresh ports (a bounded number of times).
struct ListServer {
    // Both ports are chosen anew by each spawn, so read them, or build a url, only after start has
    // returned true.
    uint16_t game_port = 0;
    uint16_t http_port = 0;
    mutable ChildProcess process;

    // With `list_service` false the program runs without an HTTP side: http_port is still picked,
    // but it is not passed on the command line.
    bool start(std::vector<std::string> extra, bool list_service = true) {
        for(int attempt = 0; attempt < 4; attempt++) {
            // spawn takes `extra` by value, so what it puts in front is gone again at the next
            // attempt and the options don't pile up.
            if(!spawn(extra, list_service))
                return false;
            // The two kinds of server are recognised by different log lines. The wait also ends
            // when the process exits, so a failed start does not use up the whole time limit.
            const char* ready = list_service ? "list service on" : "listening on port";
            bool up = test_wait_until(
                [&] { return !process.running() || process.output().find(ready) != std::string::npos; }, 60);
            // `up` is also true when the process has ended, hence the second look at running().
            if(up && process.running())
                return true;
            // Only a port that could not be bound is worth another attempt. Any other exit, or a
            // timeout, fails at once.
            if(process.output().find("cannot listen") == std::string::npos)
                return false;
            process.stop();
        }
        return false;
    }
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(http_port) + path; }

  private:
    bool spawn(std::vector<std::string> extra, bool list_service) {
        // Shared by all ListServers of this test program, so two servers in one test, or two
        // attempts of one start, write to different logs: listserver_0.log, listserver_1.log and
        // so on.
        static int started = 0;
        game_port = free_port(SOCK_DGRAM);
        http_port = free_port(SOCK_STREAM);
        std::vector<std::string> argv = {server_binary, "--port", std::to_string(game_port), "--bind", "127.0.0.1",
                                         "--seed",      "5"};
        if(list_service)
            extra.insert(extra.begin(), {"--list-service", std::to_string(http_port)});
        argv.insert(argv.end(), extra.begin(), extra.end());
        const std::string cwd = std::filesystem::current_path().string();
        // A port of 0 ends the chain before a process is started or a log number is used.
        return game_port && http_port &&
               process.start(argv, cwd, cwd + "/listserver_" + std::to_string(started++) + ".log");
    }
};

// One GET with the client's own fetcher; the finished request, bounded.
std::unique_ptr<WebRequest> fetch(const std::string& url) {
    auto r = web_request_start(url);
    // The result of the wait is dropped: after a timeout the request comes back still Pending, so
    // callers must look at its status.
    test_wait_until([&] { return web_request_poll(*r) != WebStatus::Pending; }, 25);
    return r;
}

// The service is up once `start` returned (it waits for the log line).
bool wait_serving(const ListServer& s) {
    return s.process.running();
}

// A request that did not complete gives an empty list, which lets polling callers simply try
// again. A document that arrives but does not parse is recorded as a test failure without ending
// the test.
std::vector<ServerEntry> fetch_list(const ListServer& s) {
    std::vector<ServerEntry> rows;
    auto r = fetch(s.url("/serverlist.json"));
    if(r->status == WebStatus::Completed) {
        EXPECT_TRUE(serverlist_parse(r->body, rows)) << r->body.substr(0, 200);
    }
    return rows;
}

// The result points into `rows` and is valid only while that vector lives unchanged. A temporary
// list may be passed only where the pointer is just compared with null. Of several rows with the
// same name the first is returned.
const ServerEntry* find_row(const std::vector<ServerEntry>& rows, std::string_view name) {
    for(const ServerEntry& e : rows)
        if(serverlist_text(e.name) == name)
            return &e;
    return nullptr;
}

// Sends raw request bytes to 127.0.0.1:port and returns the response status
// code, or -1 when the connection closed without a status line.
int raw_request(uint16_t port, const std::string& bytes) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(port);
    if(fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if(fd >= 0)
            close(fd);
        // Kept apart from -1: here no connection was made and nothing was sent.
        return -2;
    }
    for(size_t sent = 0; sent < bytes.size();) {
        // send may take only part of the bytes, so the loop goes on from `sent`. MSG_NOSIGNAL
        // makes a connection closed by the server an error return instead of a SIGPIPE that would
        // kill the test program.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // Not a failure of the whole request: the server may answer and close before it has taken
        // all of the body, so the reply is still read.
        if(n <= 0)
            break;
        sent += size_t(n);
    }
    std::string reply;
    char buf[1024];
    pollfd p{fd, POLLIN, 0};
    // Reading ends when the server closes, when nothing comes for 10 s, or once 64 KiB are in.
    while(reply.size() < 65536 && poll(&p, 1, 10000) > 0) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if(n <= 0)
            break;
        reply.append(buf, size_t(n));
    }
    close(fd);
    // Twelve bytes are the shortest useful status line: "HTTP/1.0 " is nine, the code three more.
    if(reply.size() < 12 || !reply.starts_with("HTTP/1."))
        return -1;
    return std::atoi(reply.c_str() + 9);
}

int post_announce(uint16_t port, const std::string& body) {
    return raw_request(port, "POST /kd/announce HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\n\r\n" + body);
}

// The name goes in without escaping, so a caller can place JSON escapes in it. The numbers are
// plain ints so that values outside the valid range can be written too.
std::string announce_body(const std::string& name, int port, int current = 0, int max = 12) {
    return "{\"name\":\"" + name +
           "\",\"map\":\"hills\",\"game_mode\":\"ctf\",\"players_current\":" + std::to_string(current) +
           ",\"players_max\":" + std::to_string(max) + ",\"port\":" + std::to_string(port) + "}";
}

} // namespace

TEST(ListService, DocumentsReadByTheClientsReaders) {
    ListServer s;
    ASSERT_TRUE(s.start({"--name", "Listed here"}));
    ASSERT_TRUE(wait_serving(s)) << s.process.output();

    std::vector<ServerEntry> rows = fetch_list(s);
    ASSERT_EQ(rows.size(), 1u);
    const std::string self_id = "zev://127.0.0.1:" + std::to_string(s.game_port);
    EXPECT_EQ(serverlist_text(rows[0].name), "Listed here");
    EXPECT_EQ(serverlist_text(rows[0].identifier), self_id);
    // Follows from the "--seed 5" that spawn passes to each server.
    EXPECT_EQ(serverlist_text(rows[0].map), "seed-5");
    EXPECT_EQ(serverlist_text(rows[0].game_mode), "ctf");
    EXPECT_EQ(rows[0].players_max, 32);
    auto address = serverlist_address(serverlist_text(rows[0].identifier));
    ASSERT_TRUE(address);
    // The address a client would join must lead to the game port, not to the HTTP port the list
    // came from.
    EXPECT_EQ(address->port, s.game_port);

    auto version = fetch(s.url("/kd/version/"));
    ASSERT_EQ(version->status, WebStatus::Completed);
    EXPECT_EQ(version->body, "v0.1.5");
    EXPECT_FALSE(services_version_is_newer(version->body));

    auto news = fetch(s.url("/kd/news/"));
    ASSERT_EQ(news->status, WebStatus::Completed);
    std::vector<NewsItem> items;
    ASSERT_TRUE(news_parse(news->body, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].url, self_id);
    EXPECT_EQ(news_link_kind(items[0].url), NewsLink::Join);
    EXPECT_FLOAT_EQ(items[0].tilesize, 1.0f);
    const uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // This must be an ASSERT: std::equal below reads eight bytes of the picture without checking
    // its length.
    ASSERT_GT(items[0].picture.size(), sizeof png_signature);
    EXPECT_TRUE(std::equal(std::begin(png_signature), std::end(png_signature), items[0].picture.begin()));

    EXPECT_EQ(fetch(s.url("/no-such-document"))->status, WebStatus::Failed);
}

TEST(ListService, AnnouncedServerAppearsAndExpires) {
    ListServer list;
    // Announces come every 0.5 s, so about four fit into the 2 s expiry and a single late one does
    // not remove the row.
    ASSERT_TRUE(list.start({"--list-expiry", "2"}));
    ASSERT_TRUE(wait_serving(list)) << list.process.output();

    ListServer other;
    ASSERT_TRUE(other.start({"--name", "Announcer", "--announce", "http://127.0.0.1:" + std::to_string(list.http_port),
                             "--announce-interval", "0.5"},
                            false));
    const ServerEntry* seen = nullptr;
    std::vector<ServerEntry> rows;
    // `rows` lives outside the lambda because `seen` points into it; each try replaces both
    // together.
    EXPECT_TRUE(test_wait_until([&] { return (seen = find_row(rows = fetch_list(list), "Announcer")) != nullptr; }, 60))
        << other.process.output();
    if(seen) {
        EXPECT_EQ(serverlist_text(seen->identifier), "zev://127.0.0.1:" + std::to_string(other.game_port));
        EXPECT_EQ(serverlist_text(rows[0].name), "Korvid LAN server"); // the list's own server comes first
    }
    EXPECT_NE(other.process.output().find("announced to http://127.0.0.1:"), std::string::npos);

    kill(other.process.pid, SIGKILL); // no goodbye: the row must go by expiry
    EXPECT_TRUE(test_wait_until([&] { return !find_row(fetch_list(list), "Announcer"); }, 30));
    // The remaining row is the list's own server. An empty list from a failed fetch would end the
    // wait above but not pass here.
    EXPECT_EQ(fetch_list(list).size(), 1u);
}

TEST(ListService, HostileAnnouncesAreRefused) {
    ListServer s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(wait_serving(s)) << s.process.output();
    const std::string head = "POST /kd/announce HTTP/1.0\r\n";
    // Apart from `field` the body is a valid announce, so a refusal can only be due to that field.
    auto body_with = [](std::string field) {
        return "{" + field +
               ",\"map\":\"m\",\"game_mode\":\"ctf\",\"players_current\":0,\"players_max\":8,\"port\":1000}";
    };
    // Each chunk has the hexadecimal size 400, which is 1024 bytes; 64 of them make 65536. The
    // closing chunk of size 0 is never sent.
    std::string chunks;
    for(int i = 0; i < 64; i++)
        chunks += "400\r\n" + std::string(1024, ' ') + "\r\n";
    struct Case {
        const char* what;
        std::string request; // raw bytes; empty: a POST of `body`
        std::string body;
        int status; // -1: anything but 200 (the connection may just close)
    };
    // The ports 0 and 70000 lie on either side of the range 1 to 65535. In "tab\\there" the body
    // holds a backslash and a t, which only JSON decoding turns into a tab. The declared huge body
    // sends no body byte at all, so the 413 must come from the header alone.
    const Case cases[] = {
        {"not JSON", "", "{\"name\":[", 400},
        {"not an object", "", "[]", 400},
        {"name of the wrong type", "", body_with("\"name\":5"), 400},
        {"name missing", "", body_with("\"nom\":\"x\""), 400},
        {"name too long", "", announce_body(std::string(32, 'n'), 1000), 400},
        {"control character", "", announce_body("tab\\there", 1000), 400},
        {"more players than slots", "", announce_body("full", 1000, 9, 8), 400},
        {"too many slots", "", announce_body("big", 1000, 0, 100000), 400},
        {"port out of range", "", announce_body("far", 70000), 400},
        {"port zero", "", announce_body("zero", 0), 400},
        {"negative players", "", announce_body("minus", 1000, -1, 8), 400},
        {"fractional players", "",
         "{\"name\":\"half\",\"map\":\"m\",\"game_mode\":\"ctf\",\"players_current\":0.5,\"players_max\":8,\"port\":"
         "1000}",
         400},
        {"declared huge body", head + "Content-Length: 100000000\r\n\r\n", "", 413},
        {"huge chunked body",
         "POST /kd/announce HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks, "", -1},
        {"GET on the announce path", "GET /kd/announce HTTP/1.0\r\n\r\n", "", 405},
        {"POST on a document", "POST /serverlist.json HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}", "", 405},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string request = c.request;
        // The length is the true one, so the content of the body is what gets judged, not the
        // framing.
        if(request.empty())
            request = head + "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
        int status = raw_request(s.http_port, request);
        if(c.status < 0)
            EXPECT_NE(status, 200);
        else
            EXPECT_EQ(status, c.status);
    }
    EXPECT_EQ(fetch_list(s).size(), 1u); // only the server itself

    // A good announce still goes in after all that.
    EXPECT_EQ(post_announce(s.http_port, announce_body("Good one", 4000, 3, 12)), 200);
    std::vector<ServerEntry> rows = fetch_list(s);
    const ServerEntry* good = find_row(rows, "Good one");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->players_current, 3);
    // The body named only port 4000; the host part was filled in by the list server.
    EXPECT_EQ(serverlist_text(good->identifier), "zev://127.0.0.1:4000");
}

TEST(ListService, ManyAnnouncesAreCapped) {
    ListServer s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(wait_serving(s)) << s.process.output();
    int accepted = 0, refused = 0;
    // The name stays the same and only the port changes, so these count as different servers by
    // port.
    for(int port = 1; port <= 10000; port++) {
        int status = post_announce(s.http_port, announce_body("Flood", port));
        accepted += status == 200;
        refused += status == 503;
    }
    // The exact counts need the rows to outlive the loop: one expiring would free a place and let
    // a further announce in.
    EXPECT_EQ(accepted, 256);
    EXPECT_EQ(refused, 10000 - 256);
    // A server already listed keeps refreshing while the list is full.
    EXPECT_EQ(post_announce(s.http_port, announce_body("Refreshed", 1)), 200);
    std::vector<ServerEntry> rows = fetch_list(s);
    EXPECT_EQ(rows.size(), 257u);
    EXPECT_TRUE(find_row(rows, "Refreshed"));
}

TEST(ListService, GamesAreServedWhileHttpIs) {
    ListServer s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(wait_serving(s)) << s.process.output();
    // A connection that sends half a request and then waits holds one HTTP
    // slot; neither the game nor the other HTTP clients wait for it.
    int idle = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(s.http_port);
    ASSERT_EQ(connect(idle, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const char half[] = "GET /serverlist.json HTTP/1.0\r\nHost: 127.0.0.1";
    // The -1 leaves out the terminating zero. The text stops inside a header line, with no blank
    // line, so the server has to keep waiting for the rest.
    ASSERT_GT(send(idle, half, sizeof half - 1, MSG_NOSIGNAL), 0);

    enet_initialize();
    server_test::TestClient player;
    ASSERT_TRUE(player.join(s.game_port, "Lister", 0));
    EXPECT_TRUE(test_wait_until(
        [&] {
            // The player's connection is serviced only here, so it must be pumped between fetches.
            player.pump(1);
            std::vector<ServerEntry> rows = fetch_list(s);
            return rows.size() == 1 && rows[0].players_current == 1;
        },
        30));
    // Closed only now, so that the half request was pending during all the fetches above.
    close(idle);
}
