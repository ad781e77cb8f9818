// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for the documents the browser services read from outside: the
// server list, the news, a local-network answer, the version text and an
// endpoint URL. The first byte picks the reader; the rest is the document.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "services/news.h"
#include "services/serverlist.h"
#include "services/services.h"
#include "services/webrequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size == 0)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch(data[0] % 5) {
    case 0: {
        std::vector<ServerEntry> rows;
        serverlist_parse(text, rows);
        ServerList list;
        serverlist_install(list, rows);
        serverlist_sort(list, ServerSort::Ping);
        break;
    }
    case 1: {
        std::vector<NewsItem> items;
        news_parse(text, items);
        for(const NewsItem& item : items)
            (void)news_link_kind(item.url);
        break;
    }
    case 2: {
        ServerEntry e;
        if(serverlist_lan_entry(text, 0x0100007F, 32887, 1, e)) {
            ServerList list;
            serverlist_add_local(list, e);
            serverlist_add_local(list, e);
        }
        break;
    }
    case 3: (void)services_version_is_newer(text); break;
    case 4: {
        WebUrl u;
        (void)web_parse_url(text, u);
        (void)serverlist_address(text);
        break;
    }
    }
    return 0;
}
