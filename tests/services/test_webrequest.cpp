// SPDX-License-Identifier: GPL-3.0-or-later
// HTTP fetches against a tiny server on 127.0.0.1: the request bytes, the
// completion and failure rules, the body bound and the time bound.
#include <gtest/gtest.h>

#include <cstdlib>

#include "http_fixture.h"
#include "services/webrequest.h"

using namespace services_test;

namespace {

// Polls until the request leaves Pending or the bound passes. A request that outlives the bound is
// returned as Pending, so the caller's comparison with Completed or Failed reports it.
WebStatus run(WebRequest& r, double seconds = 10.0) {
    poll_until_done([&] { return web_request_poll(r) != WebStatus::Pending; }, seconds);
    return r.status;
}

} // namespace

TEST(WebUrl, Parts) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        const char* port;
        const char* path;
    };
    // The port defaults to 80 or 443 by scheme, and a missing path stays empty and does not become
    // "/". A colon after the first slash belongs to the path. Refused are an upper-case scheme, an
    // empty host, an empty, overlong or non-numeric port, and blanks or line breaks, which would
    // otherwise end up inside the request text.
    const Case cases[] = {
        {"http://host/path", true, "host", "80", "/path"},
        {"http://127.0.0.1:8080/serverlist.json", true, "127.0.0.1", "8080", "/serverlist.json"},
        {"http://host", true, "host", "80", ""},
        {"http://host:99", true, "host", "99", ""},
        {"https://example.org/kd/news/", true, "example.org", "443", "/kd/news/"},
        {"http://host/a:b", true, "host", "80", "/a:b"},
        {"ftp://host/x", false, "", "", ""},
        {"file:///etc/passwd", false, "", "", ""},
        {"HTTP://host/", false, "", "", ""},
        {"http://", false, "", "", ""},
        {"http:///path", false, "", "", ""},
        {"http://host:/x", false, "", "", ""},
        {"http://host:1234567890123456/x", false, "", "", ""},
        {"http://host:80a/x", false, "", "", ""},
        {"http://ho st/x", false, "", "", ""},
        {"http://host\r\nX-Evil: 1/x", false, "", "", ""},
        {"http://host/x y", false, "", "", ""},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.url);
        WebUrl u;
        ASSERT_EQ(web_parse_url(c.url, u), c.ok);
        // The parts are compared only for accepted URLs; what a refused one leaves in `u` is not
        // part of the rules.
        if(c.ok) {
            EXPECT_EQ(u.host, c.host);
            EXPECT_EQ(u.port, c.port);
            EXPECT_EQ(u.path, c.path);
        }
    }
    WebUrl u;
    // The longest accepted host has 255 characters; 256 is refused.
    EXPECT_FALSE(web_parse_url("http://" + std::string(256, 'a') + "/x", u));
    EXPECT_TRUE(web_parse_url("http://" + std::string(255, 'a') + "/x", u));
}

TEST(WebRequest, MalformedUrlMakesNoRequest) {
    // A URL that cannot be parsed gives a null pointer and no request object in the Failed state,
    // so callers must check the pointer before they poll.
    EXPECT_EQ(web_request_start("gopher://127.0.0.1/"), nullptr);
    EXPECT_EQ(web_request_start(""), nullptr);
}

TEST(WebRequest, SendsTheBareRequestAndKeepsTheBody) {
    HttpServer http;
    ASSERT_NE(http.port(), 0);
    http.serve("/serverlist.json", http_response("[1,2,3]"));
    auto r = web_request_start(http.url("/serverlist.json"));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(run(*r), WebStatus::Completed);
    EXPECT_EQ(r->status_code, 200);
    EXPECT_EQ(r->body, "[1,2,3]");
    EXPECT_EQ(r->content_type, "application/json");
    auto seen = http.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "GET /serverlist.json HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(http.port()) + "\r\n\r\n");
    // A finished request stays finished.
    EXPECT_EQ(web_request_poll(*r), WebStatus::Completed);
}

TEST(WebRequest, IgnoresProxyVariables) {
    HttpServer http;
    http.serve("/kd/version/", http_response("v0.1.5"));
    uint16_t closed_port = 0;
    {
        // Takes a port and gives it up again at the end of the block, so a fetch that went through
        // the proxy would be refused there and end as Failed.
        HttpServer gone;
        closed_port = gone.port();
    }
    std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port);
    setenv("http_proxy", proxy.c_str(), 1);
    setenv("HTTP_PROXY", proxy.c_str(), 1);
    setenv("ALL_PROXY", proxy.c_str(), 1);
    auto r = web_request_start(http.url("/kd/version/"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(run(*r), WebStatus::Completed);
    // The environment belongs to the whole process, so the variables must be gone before other
    // tests fetch anything.
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    unsetenv("ALL_PROXY");
    auto seen = http.requests();
    ASSERT_EQ(seen.size(), 1u);
    // The request line holds the bare path. A request meant for a proxy would carry the full URL
    // here.
    EXPECT_TRUE(seen[0].starts_with("GET /kd/version/ HTTP/1.0\r\n"));
}

TEST(WebRequest, StatusAndMalformedResponses) {
    struct Case {
        const char* name;
        std::string response;
        WebStatus status;
    };
    // A 2xx status completes, even with an empty body. Other statuses fail, a redirect included,
    // and so does a response that lacks its status line or the blank line that ends the headers.
    const Case cases[] = {
        {"ok with body", "HTTP/1.0 200 OK\r\n\r\nv0.1.5", WebStatus::Completed},
        {"ok empty body", "HTTP/1.0 204 No Content\r\n\r\n", WebStatus::Completed},
        {"not found with body", "HTTP/1.0 404 Not Found\r\n\r\n[{\"name\":\"x\"}]", WebStatus::Failed},
        {"server error", "HTTP/1.0 500 Internal Server Error\r\n\r\n[]", WebStatus::Failed},
        {"redirect is not followed", "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:1/\r\n\r\n", WebStatus::Failed},
        {"no status line", "hello there\r\n\r\n[]", WebStatus::Failed},
        {"no blank line", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n", WebStatus::Failed},
        {"closed without a byte", "", WebStatus::Failed},
    };
    HttpServer http;
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http.serve("/kd/version/", Canned{c.response});
        auto r = web_request_start(http.url("/kd/version/"));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(run(*r), c.status);
        // The 404 and 500 cases do send a body, so this shows that a failed request keeps none of
        // it and an error page cannot be taken for content.
        if(c.status == WebStatus::Failed) {
            EXPECT_TRUE(r->body.empty());
        }
    }
}

TEST(WebRequest, BodyBound) {
    // The bound is inclusive: 65536 bytes complete and 65537 fail.
    WebLimits limits;
    limits.max_body = 64 * 1024;
    const std::string exact(limits.max_body, 'x');
    const std::string over(limits.max_body + 1, 'x');
    struct Case {
        const char* name;
        std::string response;
        WebStatus status;
    };
    // The second case has no length header, so the excess can be noticed only while the body is
    // read. The third announces far more than the bound but sends just 65536 bytes, and it must
    // fail although what arrives would fit.
    const Case cases[] = {
        {"exactly the bound", "HTTP/1.0 200 OK\r\n\r\n" + exact, WebStatus::Completed},
        {"one byte over, no length", "HTTP/1.0 200 OK\r\n\r\n" + over, WebStatus::Failed},
        {"announced length over", "HTTP/1.0 200 OK\r\nContent-Length: 999999999\r\n\r\n" + exact, WebStatus::Failed},
    };
    HttpServer http;
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http.serve("/kd/news/", Canned{c.response});
        auto r = web_request_start(http.url("/kd/news/"), limits);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(run(*r), c.status);
        // Holds for both outcomes: even a request that failed by size has not kept more than the
        // bound.
        EXPECT_LE(r->body.size(), limits.max_body);
    }
}

TEST(WebRequest, SilentServerTimesOut) {
    HttpServer http;
    http.serve("/serverlist.json", Canned{"", true});
    WebLimits limits;
    // Far below the 10 seconds given to the loop at the end, so a Failed result must come from the
    // request's own time limit. If the loop gave up first, the status would still be Pending.
    limits.timeout_ms = 300;
    auto r = web_request_start(http.url("/serverlist.json"), limits);
    ASSERT_NE(r, nullptr);
    // Polling never blocks: the first poll returns while nothing has arrived.
    EXPECT_EQ(web_request_poll(*r), WebStatus::Pending);
    EXPECT_EQ(run(*r, 10.0), WebStatus::Failed);
}

TEST(WebRequest, RefusedConnectionFails) {
    uint16_t closed_port = 0;
    {
        HttpServer http; // its port is free again once it is gone
        closed_port = http.port();
    }
    auto r = web_request_start("http://127.0.0.1:" + std::to_string(closed_port) + "/serverlist.json");
    // Starting succeeds although nobody listens on the port. The refusal is reported by polling,
    // not by a null pointer.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(run(*r), WebStatus::Failed);
}
