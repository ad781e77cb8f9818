// SPDX-License-Identifier: GPL-3.0-or-later
// Server list: reading list documents and local-network answers into
// `ServerEntry` rows, the sort orders, and the shared list's updates.
#include "services/serverlist.h"

#include <algorithm>
#include <arpa/inet.h>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "protocol/address.h"
#include "services/jsonread.h"

namespace {

// Turns JSON from the list service and from local servers into fixed-size rows and keeps one
// shared list of them sorted, free of repeats and totalled. A fetched document is parsed into a
// separate vector and then installed, where the remembered local servers are merged in; later ping
// results change rows in place. The functions that take a `ServerList` lock it themselves, and the
// mutex is not recursive, so they must not call each other or be called with the lock held. The
// helpers on plain rows take no lock and rely on their caller.
void entry_from_json(const Json& object, ServerEntry& e) {
    // Clears whatever the caller's entry held, so a value that is not an object gives an empty row
    // with ping -1.
    e = ServerEntry{};
    if(!object.is_object())
        return;
    e.players_current = jsonread_int(object, "players_current");
    e.players_max = jsonread_int(object, "players_max");
    serverlist_copy_text(e.name, jsonread_string(object, "name"));
    serverlist_copy_text(e.map, jsonread_string(object, "map"));
    serverlist_copy_text(e.game_mode, jsonread_string(object, "game_mode"));
    serverlist_copy_text(e.identifier, jsonread_string(object, "identifier"));
    serverlist_copy_text(e.country, jsonread_string(object, "country"));
}

// Comparing the NUL as well makes this an exact match within the four-byte field.
bool lan_first(const ServerEntry& e) {
    return e.country[0] == 'L' && e.country[1] == 'A' && e.country[2] == 'N' && e.country[3] == 0;
}

// Byte order of two NUL-terminated fields (strncmp compares unsigned bytes).
template <size_t N>
int text_order(const std::array<char, N>& a, const std::array<char, N>& b) {
    return std::strncmp(a.data(), b.data(), N);
}

// Local servers come first, then more players, lower ping, and name. A local server with 0 players
// thus stands above a listed one with 20. Rows equal in all four compare false both ways, as the
// standard algorithms require.
bool default_less(const ServerEntry& a, const ServerEntry& b) {
    if(lan_first(a) != lan_first(b))
        return lan_first(a);
    if(a.players_current != b.players_current)
        return a.players_current > b.players_current;
    if(a.ping != b.ping)
        return a.ping < b.ping;
    return text_order(a.name, b.name) < 0;
}

// Restores the default order after row i changed. When the other rows are in
// order, the row moves to its place (linear); otherwise the whole list is sorted.
void reposition(std::vector<ServerEntry>& rows, size_t i) {
    auto it = rows.begin() + static_cast<std::ptrdiff_t>(i);
    // Tests the list as if row i were taken out: each side on its own, then the two neighbours
    // that would meet. The binary searches below are valid only if this holds.
    bool others_sorted = std::is_sorted(rows.begin(), it, default_less) &&
                         std::is_sorted(it + 1, rows.end(), default_less) &&
                         (i == 0 || i + 1 >= rows.size() || !default_less(*(it + 1), *(it - 1)));
    if(!others_sorted) {
        std::sort(rows.begin(), rows.end(), default_less);
        return;
    }
    // With equal players and pings 20, 40, 60, changing the last to 30 finds the place of 40, and
    // the rotation gives 20, 30, 40.
    auto left = std::upper_bound(rows.begin(), it, *it, default_less);
    if(left != it) {
        std::rotate(left, it, it + 1);
        return;
    }
    // Nothing on the left sorts after the row, so it stays or moves right: pings 50, 40, 60 become
    // 40, 50, 60. If it is already in place, the rotation does nothing.
    auto right = std::lower_bound(it + 1, rows.end(), *it, default_less);
    std::rotate(it, it + 1, right);
}

// Two rows name the same server: equal addresses when both are numeric,
// otherwise equal (non-empty) identifiers.
bool same_server(const ServerEntry& a, const ServerEntry& b) {
    std::string_view ia = serverlist_text(a.identifier), ib = serverlist_text(b.identifier);
    // Two rows without identifiers are not taken for the same server, or all empty rows would fold
    // into one.
    if(ia.empty() || ib.empty())
        return false;
    // Comparing parsed addresses lets differently written identifiers of one server match.
    auto aa = serverlist_address(ia), ab = serverlist_address(ib);
    if(aa && ab)
        return *aa == *ab;
    return ia == ib;
}

// A local server's answer takes over a row that names the same address; the
// row keeps its identifier (the key ping results are reported under) and a
// ping it already measured.
void merge_local(std::vector<ServerEntry>& rows, const ServerEntry& local) {
    for(ServerEntry& row : rows)
        if(same_server(row, local)) {
            ServerEntry merged = local;
            // Ping results are looked up by identifier, so taking the local one would leave a ping
            // still under way without its row.
            merged.identifier = row.identifier;
            if(row.ping >= 0)
                merged.ping = row.ping;
            row = merged;
            return;
        }
    rows.push_back(local);
}

void update_total(ServerList& list) {
    long long total = 0;
    for(const ServerEntry& e : list.entries)
        total += e.players_current;
    // Player counts come from outside and their sum may not fit an `int`, so it is added up in a
    // wider type and then clamped.
    list.total_players = static_cast<int>(std::clamp<long long>(total, INT_MIN, INT_MAX));
}

} // namespace

bool serverlist_parse(std::string_view body, std::vector<ServerEntry>& out) {
    out.clear();
    size_t dropped = 0;
    Json doc = jsonread_parse(body, SERVERLIST_MAX_ENTRIES, &dropped);
    if(doc.is_discarded() || !doc.is_array()) {
        log_warn("Server list is not a JSON array; showing no servers");
        return false;
    }
    if(dropped)
        log_warn("Server list has %zu more entries than the %zu shown; ignoring them", dropped, SERVERLIST_MAX_ENTRIES);
    // `out` was cleared, so each row starts from its defaults; its index matches the element's
    // place in the document.
    out.resize(doc.size());
    for(size_t i = 0; i < doc.size(); i++) {
        entry_from_json(doc[i], out[i]);
        out[i].ping = -1;
    }
    return true;
}

bool serverlist_lan_entry(std::string_view datagram, uint32_t ipv4, uint16_t port, int ping_ms, ServerEntry& out) {
    Json doc = jsonread_parse(datagram, SIZE_MAX);
    if(doc.is_discarded() || !doc.is_object())
        return false;
    // Read first so that the identifier, country and ping set below replace anything the datagram
    // claims for them.
    entry_from_json(doc, out);
    char id[32];
    std::snprintf(id, sizeof id, "zev://%u:%u", ipv4, static_cast<unsigned>(port));
    serverlist_copy_text(out.identifier, id);
    serverlist_copy_text(out.country, "LAN");
    out.ping = ping_ms;
    return true;
}

std::optional<ServerAddress> serverlist_address(std::string_view identifier) {
    if(identifier.find("zev://") == std::string_view::npos)
        return std::nullopt;
    NetAddress parsed;
    if(!network_parse_address(identifier, parsed))
        return std::nullopt;
    in_addr a{};
    // Accepts only dotted numeric addresses, so a host name gives none and no name lookup happens
    // here.
    if(inet_pton(AF_INET, parsed.host.c_str(), &a) != 1)
        return std::nullopt;
    uint8_t b[4];
    std::memcpy(b, &a, 4);
    ServerAddress out;
    // The bytes lie in network order, so the first octet lands in the lowest byte, the same form
    // `PingRecord` uses.
    out.ipv4 = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    out.port = parsed.port;
    return out;
}

// `std::sort` is not stable: rows that compare equal may change places from one sort to the next.
void serverlist_sort_entries(std::span<ServerEntry> entries, ServerSort order) {
    auto by = [&](auto key) {
        std::sort(entries.begin(), entries.end(),
                  [&](const ServerEntry& a, const ServerEntry& b) { return key(a) < key(b); });
    };
    switch(order) {
    case ServerSort::Default: std::sort(entries.begin(), entries.end(), default_less); break;
    case ServerSort::Players:
        by([](const ServerEntry& e) { return -static_cast<long long>(e.players_current); });
        break;
    case ServerSort::Name:
        std::sort(entries.begin(), entries.end(),
                  [](const ServerEntry& a, const ServerEntry& b) { return text_order(a.name, b.name) < 0; });
        break;
    case ServerSort::Map:
        std::sort(entries.begin(), entries.end(),
                  [](const ServerEntry& a, const ServerEntry& b) { return text_order(a.map, b.map) < 0; });
        break;
    case ServerSort::Mode:
        std::sort(entries.begin(), entries.end(),
                  [](const ServerEntry& a, const ServerEntry& b) { return text_order(a.game_mode, b.game_mode) < 0; });
        break;
    case ServerSort::Ping: by([](const ServerEntry& e) { return e.ping; }); break;
    }
}

// The chosen order is not stored. The next install, reset, local answer or ping result puts the
// list back in the default order.
void serverlist_sort(ServerList& list, ServerSort order) {
    std::lock_guard lock(list.lock);
    serverlist_sort_entries(list.entries, order);
}

void serverlist_install(ServerList& list, std::vector<ServerEntry> fetched) {
    std::vector<ServerEntry> rows;
    rows.reserve(fetched.size());
    // The first row for a server wins and later repeats are dropped. Each row is compared with all
    // kept ones, so this is done before the lock is taken.
    for(const ServerEntry& e : fetched)
        if(std::none_of(rows.begin(), rows.end(), [&](const ServerEntry& r) { return same_server(r, e); }))
            rows.push_back(e);
    std::lock_guard lock(list.lock);
    // Must follow the removal of repeats: each local server then finds at most the one row left
    // for its address, or is added as a new row.
    for(const ServerEntry& local : list.lan)
        merge_local(rows, local);
    list.entries = std::move(rows);
    serverlist_sort_entries(list.entries, ServerSort::Default);
    update_total(list);
}

void serverlist_reset(ServerList& list) {
    std::lock_guard lock(list.lock);
    // Local servers are found by a broadcast sent once per thread start, so losing them here would
    // hide them until the next start.
    list.entries = list.lan;
    serverlist_sort_entries(list.entries, ServerSort::Default);
    update_total(list);
}

void serverlist_add_local(ServerList& list, const ServerEntry& entry) {
    std::lock_guard lock(list.lock);
    bool known = false;
    // `lan` is updated as well as the visible rows, because the next install or reset rebuilds the
    // rows from it.
    for(ServerEntry& e : list.lan)
        if(same_server(e, entry)) {
            e = entry;
            known = true;
        }
    // The limit stops only new servers; one already known is still refreshed when `lan` is full.
    if(!known && list.lan.size() < SERVERLIST_MAX_ENTRIES)
        list.lan.push_back(entry);
    if(known || list.entries.size() < SERVERLIST_MAX_ENTRIES)
        merge_local(list.entries, entry);
    serverlist_sort_entries(list.entries, ServerSort::Default);
    update_total(list);
}

void serverlist_set_ping(ServerList& list, std::string_view identifier, float seconds) {
    int ms = serverlist_ping_ms(seconds);
    std::lock_guard lock(list.lock);
    size_t matches = 0, at = 0;
    // Goes through every row, as rows with different addresses could not be told apart here if
    // their identifiers were equal; all matches get the ping.
    for(size_t i = 0; i < list.entries.size(); i++)
        if(serverlist_text(list.entries[i].identifier) == identifier) {
            list.entries[i].ping = ms;
            matches++;
            at = i;
        }
    // Only a single changed row can be moved on its own. With several or no matches the whole list
    // is sorted.
    if(matches == 1)
        reposition(list.entries, at);
    else
        serverlist_sort_entries(list.entries, ServerSort::Default);
}

int serverlist_ping_ms(float seconds) {
    // In single precision, as the timer keeps seconds: 0.15 s gives 150, not 151.
    float ms = std::ceil(seconds * 1000.0f);
    // Written as a negation so that NaN, which fails every comparison, also gives 0 and never
    // reaches the cast.
    if(!(ms >= 0))
        return 0;
    // The bound is applied before the cast, since converting a `float` too large for an `int` is
    // undefined; infinity gives 999999.
    return ms > 999999 ? 999999 : static_cast<int>(ms);
}
