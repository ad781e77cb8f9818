// SPDX-License-Identifier: GPL-3.0-or-later
// The news and version documents, base64 pictures, news link kinds, and the
// bounded JSON reader under them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "services/jsonread.h"
#include "services/news.h"
#include "services/services.h"

// Checks the readers of outside text against literal inputs: the bounded JSON parser, base64 and
// news items, link kinds, the version comparison, URL joining and the endpoint settings. Many
// tests loop over a table of cases, with SCOPED_TRACE naming the row that failed. Several reuse
// one output object or fill it beforehand, so content left from an earlier call shows up as a
// failure.
TEST(JsonRead, BoundedTreeKeepsWholeElements) {
    size_t dropped = 0;
    Json j = jsonread_parse(R"([{"a":[1,{"b":[true,null]}],"c":"x"},[[2]],3,{"d":{}},[4]])", 3, &dropped);
    ASSERT_TRUE(j.is_array());
    EXPECT_EQ(j.dump(), R"([{"a":[1,{"b":[true,null]}],"c":"x"},[[2]],3])");
    // With a limit of 3, the first three of five elements stay complete at any depth, and the last
    // two, {"d":{}} and [4], are only counted.
    EXPECT_EQ(dropped, 2u);
    // Only the top-level array is bounded; objects and nested arrays are whole.
    j = jsonread_parse(R"({"a":1,"b":2,"c":[1,2,3,4]})", 1, &dropped);
    EXPECT_EQ(j.dump(), R"({"a":1,"b":2,"c":[1,2,3,4]})");
    // The count was 2 after the first parse, so this also shows that each call sets it afresh.
    EXPECT_EQ(dropped, 0u);
    // A dropped element is still checked: invalid JSON inside it fails the document.
    EXPECT_TRUE(jsonread_parse(R"([1,2,{"x":]])", 1).is_discarded());
    // Duplicate keys: the last one counts.
    EXPECT_EQ(jsonread_parse(R"({"a":1,"a":2})", 1)["a"], 2);
}

TEST(JsonRead, DeepNestingFails) {
    // 100000 open brackets must give a discarded result, not exhaust the stack. The 100 levels
    // below pass with the same limit of 10, since that limit counts top-level elements and not
    // depth.
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    EXPECT_TRUE(jsonread_parse(deep, 10).is_discarded());
    std::string shallow = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(jsonread_parse(shallow, 10).is_array());
}

TEST(NewsBase64, Decode) {
    struct Case {
        const char* text;
        bool ok;
        std::string bytes;
    };
    // Padding is optional and "=" is skipped wherever it stands, so "TWE", "TWE=" and "T=W=E=" all
    // give "Ma": three characters carry 18 bits, which make two bytes and leave 2 bits over.
    // Blanks, line ends, "-" and non-ASCII bytes fail the whole text.
    const Case cases[] = {
        {"", true, ""},
        {"TWFu", true, "Man"},
        {"TWE=", true, "Ma"},
        {"TQ==", true, "M"},
        {"TWE", true, "Ma"},
        {"T=W=E=", true, "Ma"},
        {"+/+/", true, "\xFB\xFF\xBF"},
        {"iVBORw0KGgo=", true, "\x89PNG\r\n\x1A\n"},
        {"TW Fu", false, ""},
        {"TWFu\n", false, ""},
        {"TW-u", false, ""},
        {"TW\xC3\xA9u", false, ""},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts non-empty so that the decoder has to replace old content, on success as well as
        // on failure, where the expected output is empty.
        std::vector<uint8_t> out = {1, 2};
        EXPECT_EQ(news_base64_decode(c.text, out), c.ok);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes);
    }
}

TEST(NewsParse, Tiles) {
    std::vector<NewsItem> items;
    ASSERT_TRUE(news_parse(std::string("\xEF\xBB\xBF") + R"([
        {"caption":"Welcome","url":"https://example.org/","tilesize":1.5,"color":255,"image":"iVBORw0KGgo="},
        {"caption":5,"url":["x"],"tilesize":"2","color":"red","image":42},
        7,
        {"tilesize":1e300,"color":1e300,"image":"not base64!"},
        {"tilesize":-3,"caption":")" +
                               std::string(100, 'c') + R"(","url":")" + std::string(200, 'u') + R"("}])",
                           items));
    // Five elements give five items. The bare 7 is not an object but still takes a place, and the
    // bad picture in the fourth element does not fail the document.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].caption, "Welcome");
    EXPECT_EQ(items[0].url, "https://example.org/");
    EXPECT_FLOAT_EQ(items[0].tilesize, 1.5f);
    EXPECT_EQ(items[0].color, 255);
    EXPECT_EQ(std::string(items[0].picture.begin(), items[0].picture.end()), "\x89PNG\r\n\x1A\n");
    // Item 1 has a wrong type in each field and item 2 comes from the number 7; both must end up
    // with the same empty defaults.
    for(size_t i : {1u, 2u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].caption, "");
        EXPECT_EQ(items[i].url, "");
        EXPECT_EQ(items[i].tilesize, 0);
        EXPECT_EQ(items[i].color, 0);
        EXPECT_TRUE(items[i].picture.empty());
    }
    // 1e300 is too large for either field and is clamped to the upper bound. The negative tile
    // size of the last item becomes 0.
    EXPECT_EQ(items[3].tilesize, NEWS_TILESIZE_MAX);
    EXPECT_EQ(items[3].color, INT32_MAX);
    EXPECT_TRUE(items[3].picture.empty());
    EXPECT_EQ(items[4].tilesize, 0);
    EXPECT_EQ(items[4].caption.size(), NEWS_CAPTION_MAX);
    EXPECT_EQ(items[4].url.size(), NEWS_URL_MAX);

    for(const char* bad : {"{}", "", "[", "<html>"}) {
        SCOPED_TRACE(bad);
        // On the first pass items still holds the five tiles from above, so a failed parse has to
        // empty it.
        EXPECT_FALSE(news_parse(bad, items));
        EXPECT_TRUE(items.empty());
    }
    std::string many = "[";
    for(int i = 0; i < 100; i++)
        many += i ? ",{}" : "{}";
    // 100 empty objects are more than the bound. The surplus is cut without failing the parse.
    EXPECT_TRUE(news_parse(many + "]", items));
    EXPECT_EQ(items.size(), NEWS_MAX_ITEMS);
}

TEST(NewsLinks, Kinds) {
    struct Case {
        const char* url;
        NewsLink kind;
    };
    const Case cases[] = {
        {"zev://127.0.0.1:32887", NewsLink::Join},
        {"http://example.org/news", NewsLink::Open},
        {"https://example.org/", NewsLink::Open},
        {"file:///etc/passwd", NewsLink::Ignore},
        {"/home/user/map.vxl", NewsLink::Ignore},
        {"javascript:alert(1)", NewsLink::Ignore},
        {"HTTP://example.org", NewsLink::Ignore},
        {"http://example.org/ ; rm -rf ~", NewsLink::Ignore},
        {"", NewsLink::Ignore},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(news_link_kind(c.url), c.kind);
    }
}

TEST(Version, NewerUnlessExactlyOurs) {
    struct Case {
        std::string body;
        bool newer;
    };
    // This is a test for difference, not for order: the older v0.1.4 counts as newer, and so do an
    // empty body and a trailing newline. Text after a zero byte is not compared, so "v0.1.5", a
    // zero and "junk" equal our version.
    const Case cases[] = {
        {"v0.1.5", false},
        {"v0.1.6", true},
        {"v0.1.5\n", true},
        {"v0.1.50", true},
        {"v0.1", true},
        {"", true},
        {std::string("v0.1.5\0junk", 11), false},
        {"v0.1.4", true},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(services_version_is_newer(c.body), c.newer);
    }
}

TEST(ServicesUrl, HostAndPath) {
    EXPECT_EQ(services_url("http://127.0.0.1:32880", SERVICES_LIST_PATH), "http://127.0.0.1:32880/serverlist.json");
    EXPECT_EQ(services_url("http://example.org/", SERVICES_NEWS_PATH), "http://example.org/kd/news/");
    // Both trailing slashes of the host go, since the path brings its own leading one.
    EXPECT_EQ(services_url("http://example.org//", SERVICES_VERSION_PATH), "http://example.org/kd/version/");
}

TEST(ServicesConfig, ReadsEndpointKeys) {
    auto entry = [](const char* section, const char* key, const char* value) {
        ConfigEntry e{};
        std::snprintf(e.section, sizeof e.section, "%s", section);
        std::snprintf(e.key, sizeof e.key, "%s", key);
        std::snprintf(e.value, sizeof e.value, "%s", value);
        return e;
    };
    struct Case {
        std::vector<ConfigEntry> entries;
        const char* list;
        const char* website;
        const char* lan;
    };
    // Keys count only in the "client" section, and an unusable value leaves the default: a scheme
    // other than http or https, a host with a path, or a LAN address that is a name. A bare
    // trailing slash on the website is accepted and kept.
    const Case cases[] = {
        {{}, SERVICES_DEFAULT_HOST, SERVICES_DEFAULT_HOST, "255.255.255.255"},
        {{entry("client", "serverlist_host", "http://127.0.0.5:8000"),
          entry("client", "website_host", "https://example.org/"), entry("client", "lan_address", "127.0.0.1")},
         "http://127.0.0.5:8000",
         "https://example.org/",
         "127.0.0.1"},
        {{entry("client", "serverlist_host", "ftp://x"), entry("client", "website_host", "http://h/with/path"),
          entry("client", "lan_address", "localhost")},
         SERVICES_DEFAULT_HOST,
         SERVICES_DEFAULT_HOST,
         "255.255.255.255"},
        {{entry("controls", "serverlist_host", "http://127.0.0.9"), entry("client", "lan_address", "10.0.0.255")},
         SERVICES_DEFAULT_HOST,
         SERVICES_DEFAULT_HOST,
         "10.0.0.255"},
    };
    for(const Case& c : cases) {
        // A new config for each case, so a value read for one case cannot pass for a default in
        // the next.
        ServicesConfig config;
        services_config_read(config, c.entries);
        EXPECT_EQ(config.list_host, c.list);
        EXPECT_EQ(config.website, c.website);
        EXPECT_EQ(config.ping.lan_address, c.lan);
    }
}
