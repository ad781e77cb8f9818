// SPDX-License-Identifier: GPL-3.0-or-later
// News tiles: reading the news document, base64 pictures, link kinds.
#include "services/news.h"

#include <array>

#include "base/log.h"
#include "services/jsonread.h"

namespace {

// Base64 digit values; -1 for characters outside the alphabet.
constexpr std::array<int8_t, 256> base64_table() {
    // Each entry must start as -1 before the digits go in, because 0 is a real digit value (the
    // letter A) and a zeroed entry would pass for it.
    std::array<int8_t, 256> t{};
    for(size_t c = 0; c < 256; c++)
        t[c] = -1;
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for(int8_t i = 0; i < 64; i++)
        t[static_cast<unsigned char>(digits[i])] = i;
    return t;
}

// The bound counts bytes; a shorter text is taken whole, since `substr` stops at the end.
std::string bounded(std::string_view text, size_t max) {
    return std::string(text.substr(0, max));
}

} // namespace

// Shifts six bits per character into `bits` and takes a byte out whenever eight or more are
// waiting. For "TWE=" the digits are 19, 22 and 4: after W, 1238 >> 4 gives 77 and leaves 6; after
// E, 388 >> 2 gives 97, so the output is "Ma".
bool news_base64_decode(std::string_view text, std::vector<uint8_t>& out) {
    static constexpr std::array<int8_t, 256> table = base64_table();
    out.clear();
    // An upper bound for every length: 7 characters reserve 6 bytes and yield 5.
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    int nbits = 0;
    for(char ch : text) {
        if(ch == '=')
            continue;
        // The cast keeps bytes from 0x80 up from becoming negative indexes where `char` is signed.
        int v = table[static_cast<unsigned char>(ch)];
        // Line breaks and spaces are outside the alphabet too, so wrapped base64 is refused.
        if(v < 0) {
            out.clear();
            return false;
        }
        bits = (bits << 6) | static_cast<uint32_t>(v);
        nbits += 6;
        if(nbits >= 8) {
            nbits -= 8;
            out.push_back(static_cast<uint8_t>(bits >> nbits));
            // Keeps just the bits not yet written, so the next shift starts from fewer than eight.
            bits &= (1u << nbits) - 1;
        }
    }
    // Fewer than eight leftover bits are dropped without a check, so a lone "A" succeeds with no
    // output.
    return true;
}

bool news_parse(std::string_view body, std::vector<NewsItem>& out) {
    out.clear();
    size_t dropped = 0;
    Json doc = jsonread_parse(body, NEWS_MAX_ITEMS, &dropped);
    if(doc.is_discarded() || !doc.is_array()) {
        log_warn("News is not a JSON array; showing no news");
        return false;
    }
    if(dropped)
        log_warn("News has %zu more tiles than the %zu shown; ignoring them", dropped, NEWS_MAX_ITEMS);
    // After the `clear` above, every record here is newly made, so a tile without a picture cannot
    // show one from an earlier document.
    out.resize(doc.size());
    for(size_t i = 0; i < doc.size(); i++) {
        const Json& e = doc[i];
        NewsItem& item = out[i];
        item.caption = bounded(jsonread_string(e, "caption"), NEWS_CAPTION_MAX);
        item.url = bounded(jsonread_string(e, "url"), NEWS_URL_MAX);
        item.tilesize = jsonread_float(e, "tilesize", 0.0f, NEWS_TILESIZE_MAX);
        item.color = jsonread_int(e, "color");
        std::string_view image = jsonread_string(e, "image");
        if(!image.empty() && !news_base64_decode(image, item.picture))
            log_warn("News tile %zu has a picture that is not base64; showing it without", i);
    }
    return true;
}

NewsLink news_link_kind(std::string_view url) {
    if(url.starts_with("zev://"))
        return NewsLink::Join;
    if(url.starts_with("http://") || url.starts_with("https://")) {
        for(char c : url)
            if(static_cast<unsigned char>(c) <= ' ' || c == 127)
                return NewsLink::Ignore;
        return NewsLink::Open;
    }
    return NewsLink::Ignore;
}
