// SPDX-License-Identifier: GPL-3.0-or-later
// News tiles: the news document read into `NewsItem` records (caption, link,
// tile size, colour and the picture's PNG bytes, decoded by the texture code),
// the base64 decoder for the pictures, and what a click on a tile's link may do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Tiles taken from one document: the browser's picture icon ids 32 to 62.
constexpr size_t NEWS_MAX_ITEMS = 31;
constexpr size_t NEWS_CAPTION_MAX = 64;
constexpr size_t NEWS_URL_MAX = 128;
// Tile width in units of the tile height.
constexpr float NEWS_TILESIZE_MAX = 16.0f;

struct NewsItem {
    std::vector<uint8_t> picture; // PNG file bytes; empty when none or undecodable
    std::string caption;          // at most NEWS_CAPTION_MAX bytes
    std::string url;              // at most NEWS_URL_MAX bytes
    float tilesize = 0;           // 0 .. NEWS_TILESIZE_MAX
    int color = 0;                // caption colour, 0x00BBGGRR
};

// Reads a news document (a JSON array of tile objects; a byte order mark is
// skipped). False, with `out` empty, when it is not a JSON array; non-object
// elements give empty tiles; at most NEWS_MAX_ITEMS.
bool news_parse(std::string_view body, std::vector<NewsItem>& out);

// Decodes standard base64 (A-Z, a-z, 0-9, '+', '/'; '=' is skipped). False on
// any other character, with `out` empty.
bool news_base64_decode(std::string_view text, std::vector<uint8_t>& out);

enum class NewsLink {
    Join,   // a "zev://" game server address: join it
    Open,   // an http:// or https:// page: hand it to the system's URL opener
    Ignore, // anything else is never opened
};
NewsLink news_link_kind(std::string_view url);
